package com.example.hello;

// The example application's console part: prints where it runs and what it
// was given; with --window it opens the window part as well.
public class Hello {
    public static void main(String[] args) {
        System.out.println("Hello from Corvane, running in " + System.getProperty("user.dir"));
        System.out.println("launched by " + System.getProperty("corvane.exe.path"));
        boolean window = false;
        for (String arg : args) {
            System.out.println("argument: " + arg);
            window |= arg.equals("--window");
        }
        if (window) HelloWindow.open(args);
    }
}
