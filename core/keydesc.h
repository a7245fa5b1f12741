#ifndef MENU_CORE_KEYDESC_H
#define MENU_CORE_KEYDESC_H

// The descriptor of a keyword: a list of "key = value" items that say how
// the keyword is shown and computed. It only stores and looks up; what the
// items mean to widgets and updates is decided by their readers.

#include <QList>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>

class t_keydesc {
 public:
  t_keydesc() {
    for (qint8& k : m_known) k = kNotKnown;
  }
  // A copy has the items; what was made of them is made again when asked.
  t_keydesc(const t_keydesc& other);
  t_keydesc& operator=(const t_keydesc& other);
  ~t_keydesc();

  // The items in the order they were added; every change goes through the
  // writers below, which keep the lookups in step. The items live in one
  // text; the list is made when first asked for.
  const QStringList& items() const;
  void setItems(const QStringList& items);

  // Value of the first item whose key (with ".N" for a column index N > 0)
  // starts it, followed by "="; the empty text when there is none.
  QString value(const QString& key, int column = 0) const;

  QString widget() const { return known(kWidget); }
  QString group() const { return value(QStringLiteral("group")); }
  QString path() const { return known(kPath); }
  QString pointer() const { return known(kPointer); }
  QString emptyAllowed() const { return value(QStringLiteral("emptyallowed")); }
  QString multilineAllowed() const { return value(QStringLiteral("multilineallowed")); }
  QString numlines() const { return value(QStringLiteral("numlines")); }
  QString ext() const { return known(kExt); }
  QString action() const { return known(kAction); }
  QString activeIf() const { return known(kActiveIf); }
  QString updateIfSave() const { return known(kUpdateIfSave); }
  QString checkType(int column = 0) const { return value(QStringLiteral("check_type"), column); }
  QString checkCountas(int column = 0) const {
    return value(QStringLiteral("check_countas"), column);
  }

  bool noWidget() const { return widget().isEmpty(); }
  bool menuaux() const { return !known(kMenuaux).isEmpty(); }
  bool editable(int column = 0) const {
    return value(QStringLiteral("editable"), column) != QLatin1String("false");
  }
  bool resolvesVariables() const {
    return known(kKeepVariables) != QLatin1String("true");
  }

  int maxfiles() const;
  int checkStrlen(int column = 0) const;
  bool checkMin(int column, double& out) const;
  bool checkMax(int column, double& out) const;
  int range(int position) const;

  QStringList menuauxKeys() const { return knownWords(kMenuauxKeys); }
  QStringList radioKeys() const { return words(QStringLiteral("radiokeys")); }
  QStringList updateIfChanged() const { return knownWords(kUpdateIfChanged); }
  QStringList updateIfActive() const { return knownWords(kUpdateIfActive); }
  QStringList cards() const;

  // Items of "##" lines; every "#" is a blank, ";" separates items.
  void addLines(const QStringList& lines);
  // The same of lines one after the other in one text, split at "\n" (a
  // file's "##" lines as they stand in it). The items of a descriptor that
  // had none are parts of that text, shared with it.
  void addLineBlock(const QString& lines);
  // One line of the old positional form, translated into items.
  void addLine(const QString& line);
  // The items as "  ## " lines of at most about 75 characters.
  QString text() const;
  // The same lines appended to a text.
  void appendText(QString& out) const;

 private:
  // The keys that loading, evaluating and saving ask for again and again:
  // each has the index of its first item, found when the items are taken
  // apart.
  enum t_known {
    kWidget, kPath, kPointer, kExt, kAction, kActiveIf, kUpdateIfSave, kMenuaux,
    kKeepVariables, kMaxfiles, kMenuauxKeys, kUpdateIfChanged, kUpdateIfActive, kKnownCount
  };
  // An item: where it lies in `m_text`, the length of its key (up to the
  // first "=", less the blanks before it; -1 without "=") and where its
  // value starts (after that "=" and the blanks after it), from the
  // item's start; the value runs to the item's end less its blanks. A
  // value is handed out as a part of `m_text`, made when asked for; only
  // its words are kept, for the few keys whose words are asked for again
  // and again. A file's every keyword has a few items, so they are kept
  // small: a descriptor's text holds at most kMaxText characters.
  struct t_entry {
    qint32 start = 0;
    qint32 length = 0;
    qint32 keyLength = -1;
    qint32 valueStart = 0;
  };
  static constexpr qsizetype kMaxText = std::numeric_limits<qint32>::max();
  // Adds the item that the text from `start` to its end now is; an item
  // beyond kMaxText is not added, and its text goes again.
  void pushEntry(qsizetype start);
  QStringView itemAt(qsizetype i) const {
    const t_entry& e = m_entries.at(i);
    return QStringView(m_text).mid(e.start, e.length);
  }
  // Appends one item; lookups made between two appends see the first.
  void appendItem(QStringView item);
  // Appends the item "key = value".
  void appendItem(QLatin1String key, QStringView value);
  // The same, with every '#' of the item a blank.
  void appendItemBlankingMarks(QStringView item);
  // Takes the key of an item apart and notes it when it is a known one.
  void indexEntry(qsizetype i);
  // After items were added from `first` on: every item trimmed, as the
  // reader of "##" lines leaves them.
  void trimItemsBefore(qsizetype first);
  // After items were trimmed or removed: every key taken apart again.
  void reindex();
  // Drops the items from `first` on.
  void truncateItems(qsizetype first);
  void itemsChanged() const {
    if (m_made) {
      m_made->listMade = false;
      m_made->list.clear();
    }
  }
  QString known(t_known key) const;
  QStringList knownWords(t_known key) const;
  // The index of the first item a key without ".", "=" or blanks starts;
  // -1 when there is none.
  qsizetype find(QStringView key) const;
  QString entryValue(qsizetype i) const;
  QStringList entryWords(qsizetype i) const;
  QString scanValue(const QString& key) const;

  // Every item, one after the other, without separators.
  QString m_text;
  QList<t_entry> m_entries;
  // The first item of each known key: its index, kNotKnown without one,
  // kFarItem when the index does not fit (found by a search then). A
  // file's every keyword has these, so they are kept small.
  static constexpr qint8 kNotKnown = -1;
  static constexpr qint8 kFarItem = -2;
  qint8 m_known[kKnownCount];
  // What is made of the items when asked for: the list of items(), the
  // words of the items whose words are asked for (by item). Most
  // descriptors never need either.
  struct t_made {
    QStringList list;
    bool listMade = false;
    QList<QPair<qsizetype, QStringList>> words;
  };
  t_made& made() const {
    if (!m_made) m_made = std::make_unique<t_made>();
    return *m_made;
  }
  mutable std::unique_ptr<t_made> m_made;

  QStringList words(const QString& key) const;
  void addMaxfiles(const QString& field);
  void translateOldForm(const QString& line);
};

#endif
