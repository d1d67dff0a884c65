// The application of the class-data archive tests, alone in its jar: a few
// classes of its own to be archived; with "old" it also loads OldPart (which
// a test makes a class too old to archive), with a number it ends through
// System.exit with it.
class ArchiveApp {
    public static void main(String[] args) {
        int sum = 0;
        for (Part part : new Part[] {new FirstPart(), new SecondPart()}) sum += part.value();
        if (args.length > 0 && args[0].equals("old")) sum += new OldPart().value();
        System.out.println("sum=" + sum);
        if (args.length > 0 && !args[0].equals("old")) System.exit(Integer.parseInt(args[0]));
    }
}

interface Part {
    int value();
}

class FirstPart implements Part {
    public int value() { return 1; }
}

class SecondPart implements Part {
    public int value() { return 2; }
}

class OldPart implements Part {
    public int value() { return 4; }
}
