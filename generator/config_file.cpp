#include "config_file.h"

#include <cstdlib>
#include <set>

#include "bytes.h"
#include "resource_ids.h"
#include "cipher_key.h"
#include "string_table.h"

namespace corvane {

namespace {

// The longest main class the launcher decodes (its buffer holds 255 bytes).
const size_t kMaxMainClassBytes = 255;
// A service's name is also the name of its registry key and of its
// event-log source's key; a key's name has at most 255 characters.
const size_t kMaxServiceNameCharacters = 255;
// One string-table entry holds at most this many UTF-16 units: the longest
// text of any setting or message the launcher can be given.
const size_t kMaxStoredCharacters = 0xFFFF;

const char* const kJavaKeywords[] = {
    "abstract", "assert", "boolean", "break", "byte", "case", "catch", "char", "class", "const",
    "continue", "default", "do", "double", "else", "enum", "extends", "final", "finally", "float",
    "for", "goto", "if", "implements", "import", "instanceof", "int", "interface", "long", "native",
    "new", "package", "private", "protected", "public", "return", "short", "static", "strictfp", "super",
    "switch", "synchronized", "this", "throw", "throws", "transient", "try", "void", "volatile", "while",
    "true", "false", "null", "_"};

std::string trimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// |relative| as seen from the folder holding the configuration |configPath|.
std::string resolveAgainst(const std::string& configPath, const std::string& relative) {
  bool absolute = relative[0] == '/' || relative[0] == '\\' || (relative.size() > 1 && relative[1] == ':');
  if (absolute) return relative;
  size_t slash = configPath.find_last_of("/\\");
  return slash == std::string::npos ? relative : configPath.substr(0, slash + 1) + relative;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct IntegerRange {
  const char* key;
  long minimum, maximum;
};

// Integers whose meaning stops outside a range; -1 keeps the priority the
// process was started with.
const IntegerRange kIntegerRanges[] = {
    {"stdoutMode", 0, 2}, {"stderrMode", 0, 2}, {"priorityIndex", -1, 5}, {"splashSeconds", 0, 86400}};

std::string normaliseValue(const FieldInfo& field, const std::string& value) {
  switch (field.kind) {
    case FieldKind::Text:
      if (std::string(field.key) == "serviceName") {
        std::string fault = checkServiceName(value);
        if (!fault.empty()) throw GeneratorError(fault);
      }
      return value;
    case FieldKind::Message: {
      std::string fault = checkMessageFormat(value);
      if (!fault.empty()) throw GeneratorError(fault);
      return value;
    }
    case FieldKind::Boolean: {
      std::string v = lower(value);
      if (v == "1" || v == "true" || v == "yes") return "1";
      if (v == "0" || v == "false" || v == "no") return "0";
      throw GeneratorError("'" + value + "' is not a boolean (use 0 or 1)");
    }
    case FieldKind::Integer: {
      size_t i = (!value.empty() && (value[0] == '-' || value[0] == '+')) ? 1 : 0;
      if (i == value.size() || value.size() > 11 || value.find_first_not_of("0123456789", i) != std::string::npos)
        throw GeneratorError("'" + value + "' is not a whole number");
      long number = std::strtol(value.c_str(), nullptr, 10);
      for (const IntegerRange& range : kIntegerRanges)
        if (std::string(field.key) == range.key && (number < range.minimum || number > range.maximum))
          throw GeneratorError(std::string(field.key) + " must lie between " + std::to_string(range.minimum) +
                               " and " + std::to_string(range.maximum));
      return std::to_string(number);
    }
    case FieldKind::Hex: {
      size_t i = (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) ? 2 : 0;
      if (i == value.size() || value.size() - i > 8 ||
          value.find_first_not_of("0123456789abcdefABCDEF", i) != std::string::npos)
        throw GeneratorError("'" + value + "' is not a hexadecimal number such as 0x00010004");
      return value;
    }
    case FieldKind::Enciphered: {
      std::string fault = checkJavaClassName(value);
      if (!fault.empty()) throw GeneratorError(fault);
      return encodeMainClass(value);
    }
  }
  return value;
}

}  // namespace

std::string checkMessageFormat(const std::string& text) {
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '%') {
      ++i;
    } else if (next == 's') {
      if (++conversions > 1) return "a message may hold only one %s";
      ++i;
    } else {
      return next == '\0' ? std::string("a message may not end in a lone %")
                          : "a message may hold no %" + std::string(1, next) + " (only one %s, and %% for a percent sign)";
    }
  }
  return "";
}

std::string checkServiceName(const std::string& name) {
  std::u16string characters;
  utf8ToUtf16(name, characters);
  if (characters.size() > kMaxServiceNameCharacters)
    return "the service name is " + std::to_string(characters.size()) + " characters long; at most " +
           std::to_string(kMaxServiceNameCharacters) + " can name a service and its registry keys";
  if (name.find_first_of("/\\") != std::string::npos) return "a service name may not contain '/' or '\\'";
  return "";
}

std::string checkJavaClassName(const std::string& name) {
  if (name.empty()) return "no class name given";
  if (name.size() > kMaxMainClassBytes)
    return "the class name is " + std::to_string(name.size()) + " bytes long; at most " +
           std::to_string(kMaxMainClassBytes) + " can be stored";
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bool valid = !part.empty() && !(part[0] >= '0' && part[0] <= '9');
    for (char c : part)
      valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
    for (const char* keyword : kJavaKeywords) valid = valid && part != keyword;
    if (!valid) return "'" + name + "' is not a Java class name (dotted ASCII identifiers, such as com.example.Main)";
    if (dot == std::string::npos) return "";
    start = dot + 1;
  }
}

std::string encodeMainClass(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t j = 0; j < name.size(); ++j) {
    unsigned char byte = static_cast<unsigned char>(name[j]) ^ static_cast<unsigned char>(kCipherKey[j % 17]);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

LauncherConfigFile parseConfigFile(const std::string& text, const std::string& path) {
  LauncherConfigFile result;
  std::set<std::string> seen;
  std::string section;
  size_t position = 0;
  int lineNumber = 0;
  bool haveMainClass = false;
  // A UTF-8 byte-order mark is allowed and skipped.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) position = 3;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    std::string raw = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
    position = end == std::string::npos ? text.size() : end + 1;
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    auto fail = [&](const std::string& why) {
      throw GeneratorError(path + ":" + std::to_string(lineNumber) + ": " + why);
    };
    std::u16string ignored;
    if (!utf8ToUtf16(raw, ignored)) fail("not valid UTF-8");
    std::string line = trimBlanks(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') fail("a section header must end with ']'");
      section = trimBlanks(line.substr(1, line.size() - 2));
      if (section != "settings" && section != "messages" && section != "files" && section != "resources")
        fail("unknown section [" + section + "] (known: [settings], [messages], [files], [resources])");
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) fail("expected 'key = value'");
    std::string key = trimBlanks(line.substr(0, equals));
    std::string value = trimBlanks(line.substr(equals + 1));
    if (section.empty()) fail("'" + key + "' stands before any section");
    if (section == "files") {
      if (key != "file") fail("unknown key '" + key + "' in [files] (each file is 'file = PATH')");
      if (value.empty()) fail("file: no path given");
      result.files.push_back({resolveAgainst(path, value), lineNumber});
      continue;
    }
    if (section == "resources") {
      EmbeddedFileRequest* target = key == "splashBitmap" ? &result.splashBitmap : key == "icon" ? &result.icon : nullptr;
      if (target == nullptr) fail("unknown key '" + key + "' in [resources] (known: splashBitmap, icon)");
      if (target->line != 0) fail("'" + key + "' is given twice");
      if (value.empty()) fail(key + ": no path given");
      *target = {resolveAgainst(path, value), lineNumber};
      continue;
    }
    const FieldInfo* field = findField(key);
    if (field == nullptr || field->isMessage() != (section == "messages"))
      fail("unknown key '" + key + "' in [" + section + "]");
    if (!seen.insert(key).second) fail("'" + key + "' is given twice");
    try {
      std::string stored = normaliseValue(*field, value);
      std::u16string characters;
      utf8ToUtf16(stored, characters);
      if (characters.size() > kMaxStoredCharacters)
        throw GeneratorError("the text is " + std::to_string(characters.size()) + " characters long; at most " +
                             std::to_string(kMaxStoredCharacters) + " fit in the executable's string table");
      result.strings[field->id] = stored;
    } catch (const GeneratorError& error) {
      fail(key + ": " + error.what());
    }
    if (field->kind == FieldKind::Enciphered) haveMainClass = true;
  }
  if (!haveMainClass) throw GeneratorError(path + ": mainClass is missing from [settings]");
  if (!result.files.empty() && result.strings[IDS_MAIN_CLASS].size() / 2 > kMaxMainClassWithFiles)
    throw GeneratorError(path + ": mainClass: with embedded files the main class may be at most " +
                         std::to_string(kMaxMainClassWithFiles) + " bytes long (the extraction folder is named after it)");
  result.path = path;
  return result;
}

}  // namespace corvane
