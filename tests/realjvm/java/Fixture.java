// The smallest program the real-runtime scaffold loads and calls.
public class Fixture {
    public static int answer(int base) {
        return base + 1;
    }
}
