#ifndef MENU_CORE_INITMENU_H
#define MENU_CORE_INITMENU_H

// The menu configuration of the process: the loaded menu files, key lookup,
// paths, menu variables, fonts, the session table and the process-wide flags.
// It is one object, g_initmenu; it does not show windows itself.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/ownedlist.h"

class QFont;
class t_tvxOperation;
class tvx;
class t_inpfile;
class t_keyword;

class t_initmenu : public QObject {
  Q_OBJECT
 public:
  t_initmenu();
  ~t_initmenu() override;

  // Process-wide state, read and written directly by every subsystem.
  bool fontsReady = false;
  // The two flags are ints whose values the tests and every form set: name
  // them rather than write 0 and 1.
  static constexpr int kBatch = 1;    // messages are warning lines; no missing-key reports
  static constexpr int kWindows = 0;  // a window may be shown: messages are boxes
  static constexpr int kQuiet = 1;    // messages are dropped
  static constexpr int kAudible = 0;
  int batchMode = kBatch;
  int quiet = kAudible;
  // Whether setKeyValue writes the key's menu file. The window-less forms
  // clear it: they never write the menu configuration, and what they set
  // (the session that stands in for one the table lacks) holds for their
  // run alone.
  bool savesMenuFiles = true;
  QString programPath;
  QString menuFile;
  QString modeFile;
  t_ownedList<t_inpfile> menuFiles;  // in lookup order
  QString activeCampaign;
  double modJulDate = 0.0;
  QString sessionChar;
  QString jobId;
  QStringList sessionIds;
  QStringList sessionStarts;
  int processId;
  bool evaluating = false;
  bool remoteMode = false;
  // The one connection to the remote file server that all file access
  // shares. A child of the application object, so it cannot outlive it;
  // endRemoteSession ends it earlier. Guarded: it may go at any time.
  QPointer<tvx> urlOperator;
  QString remoteHost = QStringLiteral("localhost");
  int remotePort = 1967;
  // Environment values sent by the remote file server.
  std::unique_ptr<QHash<QString, QString>> serverEnvironment;
  // The ENVIRONMENT request while it runs; its requester owns it.
  t_tvxOperation* environmentOperation = nullptr;
  // Per-session variables of a processing run, keyed by the session text
  // (three-digit day of year and session character).
  QMap<QString, QMap<QString, QString>> setvarTable;

  int init(const QString& menuFile);
  int init(const QString& menuFile, const QString& modeFile);
  int readMenuFiles();
  void clearMenuFiles();

  t_keyword* findKeyword(const QString& name);
  QString keyValue(const QString& name);
  QString inputFileName(const QString& name);
  QString keyPath(const QString& name);
  // Sets the key's value and saves its menu file (unless savesMenuFiles is
  // cleared); false when the key is missing or the save failed.
  bool setKeyValue(const QString& name, const QString& value);
  QString commandPath(const QString& program);
  QString menuauxInpName();
  QString uniqueId();

  void setModJulDate(double mjd);
  // A blank or empty value leaves the character and its key as they are.
  void setSessionChar(const QString& value);
  void setJobId(const QString& value);
  void setActiveCampaign(const QString& campaign);

  QString environment(const QString& name) const;

  // The shared connection, made on first use; null without an application
  // object (or off its thread), where no remote access can run. Defined in
  // core/fileaccess/tvxlayer.cpp, the remote layer's library (menu_remote):
  // only a program that links it may call it.
  tvx* remoteConnection();
  // Ends the session with the server ("QUIT"), through the remote layer.
  // The main window calls it when it closes; the next remote access would
  // start a new session.
  void endRemoteSession();
  // "tvx://host:port", the prefix of the remote URLs a file dialog shows.
  QString remotePrefix() const;
  const QMap<QString, QString>& sessionVariables(const QString& session) const;
  // The session text of the current date and session character.
  QString currentSessionText() const;

  // Fonts exist only while a widget application does (see releaseFonts).
  // Defined in core/gui/fonts.cpp, the widget layer's library: a QFont is
  // Qt Gui, which the core does not link, so only a program that links the
  // widget layer may call them. Members all the same, since their callers
  // reach the fonts through g_initmenu with the rest of the configuration.
  void initFonts();
  const QFont& fontBase();
  const QFont& fontLarge();
  const QFont& fontSmall();
  // Whether the panel font is known to be fixed-pitch or replaced: until
  // then asking for it measures its glyphs.
  bool fontLargeDecided() const;
  void setFontBase(const QFont& font);
  void setFontLarge(const QFont& font);
  void setFontSmall(const QFont& font);
  void releaseFonts();

  // Menu variables inside values.
  bool replaceTimeVariable(double mjd, const QString& sessionChar, QString& text, int offset,
                           int extraWidth);
  void replaceTimeVariables(QString& text);
  void resolveVariables(QString& text);
  void resolveToList(const QString& value, QStringList& out, bool resolve);

  // Where readSessionTable found the sessions.
  static constexpr int kSessionTableRead = 0;
  static constexpr int kStandardSessionTable = 1;
  int readSessionTable();

 public Q_SLOTS:
  // Takes the answer of the ENVIRONMENT request: lines "NAME = value".
  void slotData(const QByteArray& data, t_tvxOperation* operation);

 private:
  void requestServerEnvironment();
  int loadMenuFile(const QString& name);
  int loadNamedMenuFile(const QString& key);
  void storeFont(const QFont& font, const char* suffix);
  void replaceVariable(QString& text, const QString& token, const QString& value);

  bool m_firstMenuRead = true;
  int m_uniqueCounter = 0;
  bool m_buildingFonts = false;
};

extern t_initmenu g_initmenu;

// Replaces "${NAME}" and "$X" by environment values. Without a report flag
// an undefined name is shown as a message; with one, the flag is set to 1.
QString expandSystemVariables(const QString& text, int* report = nullptr);

#endif
