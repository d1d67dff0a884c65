// The stored form of the main class: enciphered bytes written as upper-case
// hexadecimal digits, two per byte, high digit first. Portable: no Windows.
#pragma once

// The value of one hexadecimal digit '0'-'9' or 'A'-'F'. Any other character
// gives some other value (lower-case letters give values above 15).
int hexDigitValue(char character);

// Deciphers |hexText| into a process-wide 256-byte buffer and returns it; the
// next call overwrites it, so callers copy the result at once. At most 255
// bytes are decoded, so the result always ends with a zero byte; a lone last
// digit is ignored. Not re-entrant.
const char* decodeConfigField(const char* hexText);
