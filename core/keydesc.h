#ifndef MENU_CORE_KEYDESC_H
#define MENU_CORE_KEYDESC_H

// The descriptor of a keyword: a list of "key = value" items that say how
// the keyword is shown and computed. It only stores and looks up; what the
// items mean to widgets and updates is decided by their readers.

#include <QString>
#include <QStringList>

class t_keydesc {
 public:
  QStringList items;

  // Value of the first item whose key (with ".N" for a column index N > 0)
  // starts it, followed by "="; the empty text when there is none.
  QString value(const QString& key, int column = 0) const;

  QString widget() const { return value(QStringLiteral("widget")); }
  QString group() const { return value(QStringLiteral("group")); }
  QString path() const { return value(QStringLiteral("path")); }
  QString pointer() const { return value(QStringLiteral("pointer")); }
  QString emptyAllowed() const { return value(QStringLiteral("emptyallowed")); }
  QString multilineAllowed() const { return value(QStringLiteral("multilineallowed")); }
  QString numlines() const { return value(QStringLiteral("numlines")); }
  QString ext() const { return value(QStringLiteral("ext")); }
  QString action() const { return value(QStringLiteral("action")); }
  QString activeIf() const { return value(QStringLiteral("activeif")); }
  QString updateIfSave() const { return value(QStringLiteral("updateifsave")); }
  QString checkType(int column = 0) const { return value(QStringLiteral("check_type"), column); }
  QString checkCountas(int column = 0) const {
    return value(QStringLiteral("check_countas"), column);
  }

  bool noWidget() const { return widget().isEmpty(); }
  bool menuaux() const { return !value(QStringLiteral("menuaux")).isEmpty(); }
  bool editable(int column = 0) const {
    return value(QStringLiteral("editable"), column) != QLatin1String("false");
  }
  bool resolvesVariables() const {
    return value(QStringLiteral("keepvariables")) != QLatin1String("true");
  }

  int maxfiles() const;
  int checkStrlen(int column = 0) const;
  bool checkMin(int column, double& out) const;
  bool checkMax(int column, double& out) const;
  int range(int position) const;

  QStringList menuauxKeys() const { return words(QStringLiteral("menuauxkeys")); }
  QStringList radioKeys() const { return words(QStringLiteral("radiokeys")); }
  QStringList updateIfChanged() const { return words(QStringLiteral("updateifchanged")); }
  QStringList updateIfActive() const { return words(QStringLiteral("updateifactive")); }
  QStringList cards() const;

  // Items of "##" lines; every "#" is a blank, ";" separates items.
  void addLines(const QStringList& lines);
  // One line of the old positional form, translated into items.
  void addLine(const QString& line);
  // The items as "  ## " lines of at most about 75 characters.
  QString text() const;

 private:
  QStringList words(const QString& key) const;
  void addMaxfiles(const QString& field);
  void translateOldForm(const QString& line);
};

#endif
