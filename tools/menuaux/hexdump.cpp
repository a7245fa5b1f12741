// Binary files <-> an editable hex dump. The dump is read back by its bytes
// alone: offsets and the character column only help the reader, so lines may
// be edited, added or removed.

#include <QRegularExpression>

#include "tools/menuaux/actions.h"

namespace {

// The dump opens each section with a "#" line whose first word is one of these headers, followed
// by the file name; undump switches its target section on that word alone.
const QByteArray kFirstHeader = "BINARY_FILE";
const QByteArray kSecondHeader = "BINARY_FILE_2";

// Each output line covers 16 bytes: an offset, then each byte as a blank and two lowercase hex
// digits, with an extra blank before the ninth byte, then the printable characters between bars.
void dump(const QByteArray& data, QByteArray* out) {
  static const char digits[] = "0123456789abcdef";
  for (qsizetype offset = 0; offset < data.size(); offset += 16) {
    // The offset is padded to at least eight hex digits, so offset 32 gives "00000020"; longer
    // offsets are kept whole.
    QByteArray line = QByteArray::number(qulonglong(offset), 16).rightJustified(8, '0') + ' ';
    QByteArray chars;
    for (int k = 0; k < 16; ++k) {
      if (k == 8) line += ' ';
      if (offset + k < data.size()) {
        const unsigned char byte = static_cast<unsigned char>(data.at(offset + k));
        line += ' ';
        line += digits[byte >> 4];
        line += digits[byte & 0xf];
        // Only printable ASCII from 0x20 to 0x7e is shown as itself; any other byte shows as '.'.
        chars += (byte >= 0x20 && byte < 0x7f) ? char(byte) : '.';
      } else {
        // A missing byte on the last line takes the three places of a byte, which keeps the
        // character column aligned.
        line += "   ";
      }
    }
    *out += line + "  |" + chars + "|\n";
  }
}

// Accepts both cases of hex digits; an empty word is not hex.
bool isHex(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return false;
  return true;
}

// Bytes of the two sections of a dump; data before any header belong to the
// first file.
bool undump(const QString& name, const QByteArray& text, QByteArray* first, QByteArray* second,
            bool* hasSecond, QString* error) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  *hasSecond = false;
  // Bytes before any header line go into the first file.
  QByteArray* current = first;
  const QList<QByteArray> lines = text.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromLatin1(lines.at(i)).trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      const QStringList words = line.mid(1).split(blanks, Qt::SkipEmptyParts);
      if (!words.isEmpty() && words.first() == QLatin1String(kSecondHeader)) {
        current = second;
        *hasSecond = true;
      } else if (!words.isEmpty() && words.first() == QLatin1String(kFirstHeader)) {
        current = first;
      }
      continue;  // any other '#' line is a remark
    }
    // Text from the first '|' on is the character column and is dropped; with no '|', indexOf
    // gives -1 and the whole line is kept.
    const QStringList words = line.left(line.indexOf(QLatin1Char('|'))).split(blanks,
                                                                              Qt::SkipEmptyParts);
    // Reported line numbers start at 1.
    const QString where = QStringLiteral("%1, line %2: ").arg(name).arg(i + 1);
    // The offset only has to look like hex; its value is never compared with the byte count.
    if (words.isEmpty() || !isHex(words.first())) {
      *error = where + QStringLiteral("a dump line begins with its offset in hex digits");
      return false;
    }
    for (int k = 1; k < words.size(); ++k) {
      // Each byte word must be exactly two hex digits: "4f" adds 0x4f, while "4" or "4f5" fails
      // the whole dump.
      if (words.at(k).size() != 2 || !isHex(words.at(k))) {
        *error = where + QStringLiteral("\"%1\" is not a byte of two hex digits").arg(words.at(k));
        return false;
      }
      *current += char(words.at(k).toUInt(nullptr, 16));
    }
  }
  return true;
}

}  // namespace

void binaryToAscii(const t_auxrequest& request, t_auxanswer* answer) {
  QString binary, ascii;
  if (!request.required(QStringLiteral("BINARY_FILE"), &binary, answer) ||
      !request.required(QStringLiteral("ASCII_FILE"), &ascii, answer))
    return;
  // The second file is optional; without it the dump has a single section.
  const QString companion = request.value(QStringLiteral("BINARY_FILE_2"));
  QByteArray data, out;
  QString error;
  if (!readWholeFile(binary, &data, &error)) return answer->fail(error);
  out += "# " + kFirstHeader + ' ' + binary.toLatin1() + '\n';
  dump(data, &out);
  if (!companion.isEmpty()) {
    if (!readWholeFile(companion, &data, &error)) return answer->fail(error);
    out += "# " + kSecondHeader + ' ' + companion.toLatin1() + '\n';
    dump(data, &out);
  }
  if (!writeWholeFile(ascii, out, &error)) return answer->fail(error);
  answer->hasResult = true;
  // On success, the result names the dump file.
  answer->result = QStringList{ascii};
}

void asciiToBinary(const t_auxrequest& request, t_auxanswer* answer) {
  QString binary, ascii;
  if (!request.required(QStringLiteral("BINARY_FILE"), &binary, answer) ||
      !request.required(QStringLiteral("ASCII_FILE"), &ascii, answer))
    return;
  const QString companion = request.value(QStringLiteral("BINARY_FILE_2"));
  QByteArray text, first, second;
  bool hasSecond = false;
  QString error;
  if (!readWholeFile(ascii, &text, &error) ||
      !undump(ascii, text, &first, &second, &hasSecond, &error))
    return answer->fail(error);
  // Both files are checked before either is written.
  if (!writeWholeFile(binary, first, &error)) return answer->fail(error);
  // The second section is written only when the dump has its header and the request names a second
  // file; otherwise its bytes are dropped.
  if (hasSecond && !companion.isEmpty() && !writeWholeFile(companion, second, &error))
    return answer->fail(error);
  answer->hasResult = true;
  answer->result = QStringList{binary};
}
