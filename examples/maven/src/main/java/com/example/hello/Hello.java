package com.example.hello;

import org.apache.commons.lang3.StringUtils;

/** Prints a greeting for each argument, with a library from the class path the plugin made. */
public final class Hello {
    private Hello() {
    }

    public static void main(String[] args) {
        System.out.println("Hello from " + System.getProperty("hello.from", "nowhere"));
        for (String arg : args) System.out.println(StringUtils.capitalize(arg));
    }
}
