package org.corvane.maven;

import static org.junit.Assert.assertEquals;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;

import org.junit.Test;

public class BuildMojoTest {
    @Test
    public void theNumericFormOfAProjectVersion() {
        String[][] cases = {
            {"1.2.0", "1.2.0"}, {"1.2.0-SNAPSHOT", "1.2.0"}, {"7", "7"}, {"2.5.0.17", "2.5.0.17"},
            {"1.2.3.4.5", "1.2.3.4"}, {"3.1-beta-2", "3.1"}, {"1.0.Final", "1.0"}, {"65535.0", "65535.0"},
            {"65536.0", null}, {"1.70000", null}, {"20240101", null}, {"v1.2", null}, {"SNAPSHOT", null}, {"", null},
        };
        for (String[] row : cases) assertEquals(row[0], row[1], BuildMojo.numericVersion(row[0]));
    }

    @Test
    public void theClassPathOfTheCopiedJarsIsWrittenTheWindowsWay() {
        List<String> jars = Arrays.asList("app-1.0.jar", "dep-2.jar");
        assertEquals("lib\\app-1.0.jar;lib\\dep-2.jar", BuildMojo.classPath("lib", jars));
        assertEquals("lib\\jars\\app-1.0.jar;lib\\jars\\dep-2.jar", BuildMojo.classPath("lib/jars/", jars));
        assertEquals("app-1.0.jar;dep-2.jar", BuildMojo.classPath(".", jars));
        assertEquals("app-1.0.jar", BuildMojo.classPath("", Collections.singletonList("app-1.0.jar")));
    }

    @Test
    public void theGeneratorsLineIsTracedToWhereItCameFrom() {
        List<String> origins = Arrays.asList("; header", "line 2 of app.ini", "<settings><clasPath> in the pom");
        String config = "/p/target/corvane/App.ini";
        assertEquals("corvane-config: " + config + ":3: unknown key 'clasPath' in [settings]\n(line 3 of " + config
                        + " comes from <settings><clasPath> in the pom)",
                BuildMojo.explain("corvane-config: " + config + ":3: unknown key 'clasPath' in [settings]", config, origins));
        // A message about another file, or a line it did not write, is left as it is.
        for (String error : new String[] {"corvane-config: /p/lib/x.jar: cannot open", "corvane-config: " + config + ":9: x",
                "corvane-config: " + config + ": mainClass is missing from [settings]"}) {
            assertEquals(error, BuildMojo.explain(error, config, origins));
        }
    }
}
