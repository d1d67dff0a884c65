package com.example.hello;

import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;

// The example application's window: the first window it shows is what a
// splash configured with splashUntilWindow waits for.
final class HelloWindow {
    private HelloWindow() {}

    static void open(String[] args) {
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Hello Corvane");
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.add(new JLabel("Hello from Corvane: " + args.length + " argument(s)", SwingConstants.CENTER));
            frame.setSize(360, 140);
            frame.setLocationRelativeTo(null);
            frame.setVisible(true);
        });
    }
}
