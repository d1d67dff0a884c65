// The example application: prints where it runs and what it was given.
public class HelloCorvane {
    public static void main(String[] args) {
        System.out.println("Hello from Corvane, running in " + System.getProperty("user.dir"));
        for (String arg : args) {
            System.out.println("argument: " + arg);
        }
    }
}
