/*
 * Reads and writes the settings file's INI text. topLevelSettings splits the file with nextLine
 * and keeps the raw value text of each key outside any group, decoding keys with unescapedKey.
 * readSettingsValue then runs unescapeSettingsValue on one raw value and turns its parts into a
 * string, a string list or a byte array, refusing other '@' forms. settingsFileText goes the other
 * way, writing every value under [General] through escapedKey and valueText. On both sides
 * plainString and storedString, and byteArray and valueText's byte-array case, are mirrors of each
 * other.
 */
#include "settings/SettingsText.h"

#include "system/FileNames.h"

#include <QLocale>
#include <charconv>

namespace {

// These are the six characters std::isspace accepts in the C locale, tested without depending on
// the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns -1 for anything that is not a hex digit. readDigits also uses it for octal, rejecting
// digits at or above the base.
int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- reading ----

struct Line {
    // Offsets are into the whole file text, not into the line.
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // the first '=' outside quotes
};

// The next line with text from `at` on, skipping blank lines and comments
// (';' at the start of a line, or outside quotes after text). Quotes carry
// a line across line ends; a backslash keeps the next character in the line.
bool nextLine(QByteArrayView data, qsizetype &at, Line &line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    // The Line is reused across calls, so the '=' position from the previous line must be cleared.
    line.equals = -1;
    line.start = at;
    // Leading whitespace, blank lines included, never becomes part of a line.
    while (line.start < size && isSpace(data[line.start]))
        line.start++;
    qsizetype i = line.start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == line.start + 1) {
                line.start++;
            } else if (!inQuotes) {
                // A line end outside quotes ends the line, with at left on it; inside quotes it
                // joins the line.
                i--;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                // An escaped CR LF or LF CR pair counts as a single line end, so the line
                // continues past both characters.
                if (i < size && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    i++;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // A ';' first on a line makes the whole line a comment, and scanning restarts on the
            // next line with text. A ';' after text, outside quotes, ends the line; the next call
            // starts on that ';' and skips it as a comment line.
            if (i == line.start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    i++;
                while (i < size && isSpace(data[i]))
                    i++;
                line.start = i;
            } else if (!inQuotes) {
                i--;
                break;
            }
        }
    }
    at = i;
    line.length = i - line.start;
    // Returns false only when no text is left, because blank lines and comment lines are skipped
    // rather than returned.
    return line.length > 0;
}

// A key as written: '\' stands for '/', "%XX" and "%UXXXX" for one character.
QString unescapedKey(QByteArrayView key)
{
    QString result;
    qsizetype runStart = 0;
    qsizetype i = 0;
    // Converts the run of plain bytes since runStart as one piece, so multi-byte UTF-8 is not
    // split.
    const auto flush = [&] { result += fileNameFromBytes(key.sliced(runStart, i - runStart)); };
    while (i < key.size()) {
        const char c = key[i];
        if (c != '\\' && c != '%') {
            i++;
            continue;
        }
        // The plain run is flushed before each escape so that the output keeps its order.
        flush();
        if (c == '\\') {
            result += QLatin1Char('/');
            runStart = ++i;
            continue;
        }
        // "%U" takes four hex digits and a plain '%' takes two: "%2F" and "%U0100" each give one
        // character.
        const bool wide = i + 1 < key.size() && key[i + 1] == 'U';
        const qsizetype digitsAt = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        int value = 0;
        int n = 0;
        for (; n < digits && digitsAt + n < key.size() && hexValue(key[digitsAt + n]) >= 0; n++)
            value = value * 16 + hexValue(key[digitsAt + n]);
        if (n < digits) { // no escape after all: the '%' stands for itself
            result += QLatin1Char('%');
            runStart = ++i;
            continue;
        }
        result += QChar(char16_t(value));
        // Scanning resumes after the digits, and the next plain run starts there.
        i = runStart = digitsAt + digits;
    }
    flush();
    return result;
}

// The character a one-letter escape stands for, or 0.
char simpleEscape(char code)
{
    // Returns 0 for any letter not listed, so callers can test the result as a bool. Octal digits
    // are not listed here because the caller reads them separately.
    switch (code) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return code;
    default:
        return 0;
    }
}

// Reads digits of the base from `at` on; the value wraps at 16 bits, as a
// character must.
char16_t readDigits(QByteArrayView raw, qsizetype &at, int base)
{
    // at is left on the first character that is not a digit of the base: "41g" in base 16 gives
    // 0x41 and stops at 'g'.
    char16_t value = 0;
    for (; at < raw.size(); at++) {
        const int digit = hexValue(raw[at]);
        if (digit < 0 || digit >= base)
            break;
        value = char16_t(value * base + digit);
    }
    return value;
}

// A string as QSettings stores one: a leading '@' is doubled, and a string
// holding a NUL is wrapped in "@String(...)"; any other text that starts
// with '@' is an encoded object.
std::optional<QString> plainString(const QString &text)
{
    // Text without a leading '@' comes back unchanged, and "@@x" gives "@x".
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    const QLatin1String wrapped("@String(");
    // For example, "@String(a)" gives "a".
    if (text.startsWith(wrapped) && text.endsWith(QLatin1Char(')')))
        return text.mid(wrapped.size(), text.size() - wrapped.size() - 1);
    return std::nullopt;
}

std::optional<QByteArray> byteArray(const QString &text)
{
    const QLatin1String prefix("@ByteArray(");
    if (!text.startsWith(prefix) || !text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    // Each character is one byte; QSettings escapes every byte above 0x7E.
    QByteArray bytes;
    bytes.reserve(text.size() - prefix.size() - 1);
    for (const QChar c : QStringView(text).sliced(prefix.size(), text.size() - prefix.size() - 1)) {
        // A character above 0xFF cannot be one byte, so the whole value is refused.
        if (c.unicode() > 0xFF)
            return std::nullopt;
        bytes += char(c.unicode());
    }
    return bytes;
}

// ---- writing ----

bool isLoneSurrogate(const QString &text, qsizetype i)
{
    // These are surrogates without their partner on the proper side. They have no UTF-8 form, so
    // escapedValue writes them as \x escapes.
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

// As QSettings escapes a value: control characters, quotes and backslashes
// escaped; other characters as UTF-8, or escaped too for the text of a byte
// array; quoted when it holds ';', ',' or '=' or starts or ends with a space.
QByteArray escapedValue(const QString &text, bool asBytes)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false; // a hex escape would swallow it
    for (qsizetype i = 0; i < text.size(); i++) {
        const char16_t c = text.at(i).unicode();
        // This is tested for every character, escaped ones included, so a ',' or '=' always causes
        // quoting.
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && hexValue(c) >= 0) {
            // The flag stays set through the continue, so a run of hex digits is escaped in full:
            // NUL followed by "12" becomes "\0\x31\x32", since "\012" would read back as one octal
            // escape.
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        if (c == 0) {
            out += "\\0";
            escapeNextIfHexDigit = true;
        } else if (c == '\a' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v') {
            // Indexed by c - 7, so '\n' (10) gives 'n' and '\v' (11) gives 'v'.
            static const char letters[] = "abtnvfr"; // '\a' is 7, '\r' is 13
            out += '\\';
            out += letters[c - '\a'];
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c <= 0x1F || (c >= 0x7F && asBytes) || isLoneSurrogate(text, i)) {
            out += "\\x" + QByteArray::number(c, 16);
            escapeNextIfHexDigit = true;
        } else if (QChar::isHighSurrogate(c)) {
            // A surrogate pair is converted together, so UTF-8 gets the whole code point.
            out += QStringView(text).sliced(i, 2).toUtf8();
            i++;
        } else if (c >= 0x80) {
            out += QStringView(text).sliced(i, 1).toUtf8();
        } else {
            out += char(c);
        }
    }
    // Quoting keeps the reader's blank trimming (skipBlanks and chopTrailingBlanks in
    // unescapeSettingsValue) from removing leading or trailing spaces.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        return '"' + out + '"';
    return out;
}

QString storedString(const QString &text)
{
    // The mirror of plainString: a NUL forces the @String wrapper; otherwise a leading '@' is
    // doubled so that the text is not read as an encoded object.
    if (text.contains(QChar::Null))
        return QLatin1String("@String(") + text + QLatin1Char(')');
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

QByteArray valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // fromLatin1 gives each byte the character of the same value, which byteArray reverses;
        // asBytes escapes every character from 0x7F up.
        return escapedValue(QLatin1String("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QLatin1Char(')'),
                            true);
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        // An empty list is written as @Invalid(), which readSettingsValue reads back as the empty
        // list.
        if (list.isEmpty())
            return "@Invalid()";
        QByteArray out;
        for (const QString &item : list) {
            if (!out.isEmpty())
                out += ", ";
            // Items are joined with ", "; the reader skips the blank after each comma.
            out += escapedValue(storedString(item), false);
        }
        return out;
    }
    case QMetaType::Float: {
        char text[32];
        // to_chars without a precision writes the shortest text that reads back to the same float.
        const auto result = std::to_chars(text, text + sizeof text, value.toFloat());
        return QByteArray(text, int(result.ptr - text));
    }
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return escapedValue(storedString(value.toString()), false);
    }
}

// As QSettings writes a key: letters, digits, '_', '-' and '.' as they are,
// '/' as '\', anything else as "%XX" or "%UXXXX".
QByteArray escapedKey(const QString &key)
{
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
            u == '.')
            out += char(u);
        else if (u == '/')
            out += '\\';
        else if (u <= 0xFF)
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(u, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

} // namespace

QMap<QString, QByteArray> topLevelSettings(QByteArrayView fileText)
{
    QMap<QString, QByteArray> values;
    // Keys before any group header count as top level.
    bool topLevel = true;
    qsizetype at = 0;
    Line line;
    while (nextLine(fileText, at, line)) {
        const QByteArrayView text = fileText.sliced(line.start, line.length);
        // A header sets the state for every line after it; only [General], in any case, counts as
        // top level.
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            // A header with no ']' takes the rest of the line as its name.
            const QByteArrayView name = text.sliced(1, (close < 0 ? text.size() : close) - 1).trimmed();
            topLevel = name.compare("general", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!topLevel || line.equals < 0)
            continue;
        qsizetype keyEnd = line.equals;
        // Blanks before '=' are not part of the key. The value keeps its raw text, because
        // unescapeSettingsValue trims it later.
        while (keyEnd > line.start && (fileText[keyEnd - 1] == ' ' || fileText[keyEnd - 1] == '\t'))
            keyEnd--;
        // insert replaces an existing key, so the last value of a repeated key wins.
        values.insert(unescapedKey(fileText.sliced(line.start, keyEnd - line.start)),
                      fileText.sliced(line.equals + 1, line.start + line.length - line.equals - 1).toByteArray());
    }
    return values;
}

SettingsValueText unescapeSettingsValue(QByteArrayView raw)
{
    SettingsValueText value;
    QString current = QStringLiteral(""); // an empty value is text all the same, never null
    bool inQuotes = false;
    bool currentIsQuoted = false;
    qsizetype keptUpTo = 0; // trailing blanks up to here are escaped or quoted, and stay
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            i++;
        // Skipped blanks never enter current, so everything already in current is kept.
        keptUpTo = current.size();
    };
    const auto chopTrailingBlanks = [&] {
        qsizetype end = current.size();
        while (end > keptUpTo && (current.at(end - 1) == QLatin1Char(' ') || current.at(end - 1) == QLatin1Char('\t')))
            end--;
        current.truncate(end);
    };
    skipBlanks();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i >= raw.size())
                break;
            const char code = raw[i++];
            if (const char plain = simpleEscape(code)) {
                current += QLatin1Char(plain);
            } else if (code == 'x') {
                // "\x" with no hex digit after it drops both characters.
                if (i < raw.size() && hexValue(raw[i]) >= 0)
                    current += QChar(readDigits(raw, i, 16));
            } else if (code >= '0' && code <= '7') {
                // --i steps back to the first octal digit so that readDigits reads it too: "\101"
                // gives 'A'.
                current += QChar(readDigits(raw, --i, 8));
            } else if (code == '\n' || code == '\r') { // the line goes on
                // A backslash before a line end joins the lines; a CR LF or LF CR pair is passed
                // as one.
                if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != code)
                    i++;
            } // a backslash before any other character drops both
            // Characters from escapes count as kept, so an escaped "\t" at the end is not chopped.
            keptUpTo = current.size();
        } else if (c == '"') {
            i++;
            currentIsQuoted = true;
            // The quote marks are dropped, and text on either side of them joins the same part.
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            // A quoted part keeps its trailing blanks; an unquoted part loses any that no escape
            // protected.
            if (!currentIsQuoted)
                chopTrailingBlanks();
            // Any comma outside quotes makes the value a list: "a," gives the parts "a" and an
            // empty string.
            value.isList = true;
            value.parts.append(current);
            current = QStringLiteral("");
            currentIsQuoted = false;
            i++;
            skipBlanks();
        } else {
            // A plain run stops at a backslash, quote or comma and is decoded in one piece. A
            // comma inside quotes reaches this branch and starts its own run.
            qsizetype end = i + 1;
            while (end < raw.size() && raw[end] != '\\' && raw[end] != '"' && raw[end] != ',')
                end++;
            current += fileNameFromBytes(raw.sliced(i, end - i));
            i = end;
        }
    }
    if (!currentIsQuoted)
        chopTrailingBlanks();
    value.parts.append(current);
    return value;
}

std::optional<QVariant> readSettingsValue(QByteArrayView raw, int typeId)
{
    const SettingsValueText text = unescapeSettingsValue(raw);
    if (typeId == QMetaType::QStringList) {
        // "@Invalid()" means the empty list only when it stands alone. Inside a list it fails
        // plainString like any other '@' form.
        if (!text.isList && text.parts.first() == QLatin1String("@Invalid()"))
            return QVariant(QStringList());
        QStringList list;
        for (const QString &part : text.parts) {
            // Any part that is an encoded object makes the whole list fail.
            const auto item = plainString(part);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    // Every other type needs exactly one part.
    if (text.isList)
        return std::nullopt;
    if (typeId == QMetaType::QByteArray) {
        if (const auto bytes = byteArray(text.parts.first()))
            return QVariant(*bytes);
        return std::nullopt;
    }
    // Numbers also come back as strings here.
    if (const auto string = plainString(text.parts.first()))
        return QVariant(*string);
    return std::nullopt;
}

QByteArray settingsFileText(const QVariantMap &values)
{
    // No values give empty text, with no header either.
    if (values.isEmpty())
        return QByteArray();
    QByteArray text = "[General]\n";
    // QVariantMap is ordered by key, so keys are written in sorted order.
    for (auto it = values.begin(); it != values.end(); ++it)
        text += escapedKey(it.key()) + '=' + valueText(it.value()) + '\n';
    return text;
}
