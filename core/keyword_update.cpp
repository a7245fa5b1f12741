// How a keyword computes its values: update (dependencies, pointed keywords,
// directory listings, the menu auxiliary program), then resolve (variables,
// directory and extension from the input).

#include <QDir>
#include <QVarLengthArray>

#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/panel.h"
#include "core/utils.h"

namespace {

// Marks a keyword as busy for the length of a call, so a cycle through
// activeif, pointers or dependencies ends instead of recursing for ever.
class t_busy {
 public:
  // The flag is set in any case, but only the call that found it clear clears it again, so a
  // nested call on the same keyword leaves it set until the outermost call returns.
  explicit t_busy(bool& flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
  ~t_busy() {
    if (m_entered) m_flag = false;
  }
  bool entered() const { return m_entered; }

 private:
  bool& m_flag;
  bool m_entered;
};

const QString kSelected = QStringLiteral("SELECTED");

// Keyword calls nested in one another through pointers, dependencies and
// conditions. Real files nest a few levels; a chain of thousands would
// overflow the stack, so beyond this depth a keyword is left as it is.
constexpr int kMaxNesting = 256;
// The depth is counted per thread.
thread_local int g_nesting = 0;

// Counts one level of nesting for the length of a call.
class t_nesting {
 public:
  // The count goes up even beyond the limit, so the destructor's decrement always balances it and
  // the depth drops back once the chain unwinds.
  explicit t_nesting(t_keyword& k) : m_ok(g_nesting < kMaxNesting) {
    ++g_nesting;
    if (!m_ok) report(k);
  }
  ~t_nesting() { --g_nesting; }
  t_nesting(const t_nesting&) = delete;
  t_nesting& operator=(const t_nesting&) = delete;
  bool ok() const { return m_ok; }

 private:
  // Once per file: an evaluation meets the chain at every keyword.
  static void report(t_keyword& k) {
    // A keyword without owner reports every time; one with an owner reports only the first
    // overflow of that file.
    if (k.owner) {
      if (k.owner->chainReported) return;
      k.owner->chainReported = true;
    }
    showMessage(QStringLiteral("Keyword chain too deep at %1: more than %2 levels of pointer, "
                               "updateifchanged or activeif; the keywords beyond are left as they are")
                    .arg(k.name)
                    .arg(kMaxNesting));
  }
  bool m_ok;
};

}  // namespace

// The directory comes from the configuration's path under the descriptor's path key, with
// variables resolved when the descriptor asks for it; no path key gives an empty directory.
QString t_keyword::pathValue() {
  const QString p = descriptor->path();
  // "PTH_ANY" values are full paths: no directory in front.
  if (p.isEmpty() || p == QLatin1String("PTH_ANY")) return QString();
  QString s = g_initmenu.keyPath(p);
  if (descriptor->resolvesVariables()) g_initmenu.resolveVariables(s);
  return s;
}

QString t_keyword::extValue() {
  const QString e = descriptor->ext();
  if (e.isEmpty()) return QString();
  QString s = g_initmenu.keyValue(e);
  if (descriptor->resolvesVariables()) g_initmenu.resolveVariables(s);
  // A configured "CRD" gives ".CRD"; an empty configured value gives an empty text, never a lone
  // dot.
  return s.isEmpty() ? QString() : QLatin1Char('.') + s;
}

// The order matters: dependencies are probed first, then the updateifactive gate is checked, and
// only then is the value computed. Cycles and chains that are too deep return 0 without computing.
int t_keyword::update(bool updatePointed, bool runMenuaux) {
  t_busy busy(m_inUpdate);
  t_nesting nesting(*this);
  if (!busy.entered() || !nesting.ok()) return 0;

  // Probing a dependency compares its values with the ones it last signalled; a keyChanged it
  // emits may reach slotOtherKeyChanged and set this keyword back to DependencyChanged before the
  // check below.
  if (updateState == UpToDate) {
    for (const QString& n : descriptor->updateIfChanged()) {
      if (t_keyword* k = findInOwner(n)) k->slotThisKeyMayChanged(runMenuaux);
    }
  }

  // With an updateifactive list, the value is computed only when at least one listed keyword is
  // found and active.
  const QStringList gate = descriptor->updateIfActive();
  if (!gate.isEmpty()) {
    bool anyActive = false;
    for (const QString& n : gate) {
      t_keyword* k = findInOwner(n);
      if (k && k->isActive()) {
        anyActive = true;
        break;
      }
    }
    if (!anyActive) return 0;
  }

  // NoDependencies never becomes UpToDate here, so such a keyword computes on every call, while
  // DependencyChanged computes once.
  if (updateState == UpToDate) return 0;
  // m_recomputed tells slotThisKeyMayChanged that this call took in a change whose result it may
  // later discard.
  const bool afterChange = updateState == DependencyChanged;
  if (afterChange) {
    updateState = UpToDate;
    m_recomputed = true;
  }
  try {
    return compute(updatePointed, runMenuaux);
  } catch (...) {
    // Nothing was computed: the change is still to be taken in.
    if (afterChange) updateState = DependencyChanged;
    throw;
  }
}

int t_keyword::compute(bool updatePointed, bool runMenuaux) {
  // With a menu auxiliary descriptor, the program's answer replaces the widget's own computation,
  // and its return code is returned.
  if (runMenuaux && descriptor->menuaux()) return callMenuaux();

  const QString widget = descriptor->widget();
  if (widget == QLatin1String("uniline")) {
    values = input;
  } else if (widget == QLatin1String("lineedit")) {
    // A lineedit keeps its values for resolve and only drops the extension from its input when the
    // descriptor has one.
    if (!input.isEmpty() && !input.first().isEmpty() && !extValue().isEmpty())
      input[0] = stripExtension(input.first());
  } else if (widget == QLatin1String("selwin")) {
    return updateSelection(updatePointed);
  }
  return 0;
}

int t_keyword::updateSelection(bool updatePointed) {
  int result = 0;
  const QString ext = extValue();

  // SELECTED means the values already hold the chosen files: each keeps only its name and the
  // descriptor's extension, so resolve can put the directory back in front.
  if (firstInput() == kSelected) {
    const QString path = pathValue();
    const QStringList old = values;
    values.clear();
    for (QString v : old) {
      if (!ext.isEmpty()) v = stripExtension(v);
      if (!path.isEmpty()) v = baseFileName(v, false);
      values.append(v + ext);
    }
    // The recursive call runs with input "*", not SELECTED, so it lists the directory instead of
    // coming back here; SELECTED is restored afterwards.
    if (g_initmenu.batchMode == t_initmenu::kBatch) {
      // Keep only what is still there: list everything, compare whole names.
      const QStringList kept = values;
      setInput(QStringLiteral("*"));
      result = updateSelection(true);
      const QStringList listed = values;
      values.clear();
      for (const QString& v : kept) {
        for (const QString& l : listed) {
          if (v == l || v == baseFileName(l, false)) {
            values.append(v);
            break;
          }
        }
      }
      setInput(kSelected);
    }
    return result;
  }

  // From here on the selection is the trimmed first input, with its extension removed when the
  // descriptor has one.
  if (!firstInput().isEmpty() && !ext.isEmpty()) input[0] = stripExtension(input.first());
  values.clear();
  const QString selection = firstInput().trimmed();

  const QString pointer = descriptor->pointer();
  // The pointed keyword is looked for in the owner's file first, then in the configuration.
  // "$first" takes its first value, "*" takes all of them and a wildcard takes the matching ones;
  // any other text leaves the values empty.
  if (!pointer.isEmpty()) {
    t_keyword* k = findInOwner(pointer);
    if (!k) k = g_initmenu.findKeyword(pointer);
    if (!k) return result;
    if (updatePointed) result = k->update(true, true);
    if (selection == QLatin1String("$first")) {
      if (!k->values.isEmpty()) values.append(k->values.first());
    } else if (selection == QLatin1String("*")) {
      values = k->values;
    } else if (isWildcardText(selection)) {
      const QRegularExpression re = wildcardRegExp(selection, false);
      for (const QString& v : k->values) {
        if (re.match(v).hasMatch()) values.append(v);
      }
    }
    return result;
  }

  // Each pattern gets the extension: "A*" with ".CRD" becomes "A*.CRD". The patterns are joined
  // with ';' into one filter for the keyword's directory.
  if (descriptor->maxfiles() != 0) {
    if (selection.isEmpty()) return result;
    QStringList patterns;
    g_initmenu.resolveToList(selection, patterns, descriptor->resolvesVariables());
    for (QString& p : patterns) p += ext;
    const QString filter = patterns.join(QLatin1Char(';'));
    r_dir dir(expandSystemVariables(pathValue()));
    const QStringList names = dir.entryList(filter, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Listings that come unfiltered are filtered here, with the same rules.
    for (const QString& n : names) {
      if (matchesNameFilter(n, filter)) values.append(n);
    }
    return result;
  }

  // Without pointer or file listing, the values are the resolved first input.
  if (!input.isEmpty())
    g_initmenu.resolveToList(input.first(), values, descriptor->resolvesVariables());
  return result;
}

// The input is turned into the written values. Without widget the values stay as they are; with
// the owner's resolveFlag off, or for the server variables, they are the input unresolved.
void t_keyword::resolve() {
  t_busy busy(m_inResolve);
  t_nesting nesting(*this);
  if (!busy.entered() || !nesting.ok()) return;

  const QString widget = descriptor->widget();
  if (widget.isEmpty()) return;
  if (owner && !owner->resolveFlag) {
    values = input;
    return;
  }
  if (name.contains(QStringView(u"SERVER_VARIABLES"))) {
    values = input;
    return;
  }
  const bool resolves = descriptor->resolvesVariables();

  if (widget == QLatin1String("uniline")) {
    values = input;
    if (resolves) {
      for (QString& v : values) g_initmenu.resolveVariables(v);
    }
    return;
  }

  // An initmenu keyword copies from the configuration keyword its pointer names. A DIR_ pointer
  // puts that path into the input and resolves it; other pointers take the keyword's values once
  // it has been updated and resolved.
  if (widget == QLatin1String("initmenu")) {
    values.clear();
    const QString pointer = descriptor->pointer();
    t_keyword* k = g_initmenu.findKeyword(pointer);
    if (!k) return;
    if (pointer.startsWith(QLatin1String("DIR_"))) {
      if (input.isEmpty()) input.append(QString());
      input[0] = g_initmenu.keyPath(pointer);
      g_initmenu.resolveToList(input.first(), values, resolves);
    } else if (pointer == QLatin1String("ENVIR_LIST")) {
      // A value "HOME" with its quotes blanked becomes the pair "HOME" "<expansion of ${HOME}>".
      for (const QString& v : k->values) {
        QString w = v;
        w.replace(QLatin1Char('"'), QLatin1Char(' '));
        w = w.trimmed();
        const QString x = expandSystemVariables(QStringLiteral("${") + w + QLatin1Char('}'));
        values.append(QLatin1Char('"') + w + QStringLiteral("\" \"") + x + QLatin1Char('"'));
      }
    } else {
      k->update(true, true);
      k->resolve();
      values += k->values;
    }
    return;
  }

  // For a selwin whose input is SELECTED, a wildcard or $first, the values computed by update are
  // kept; otherwise they come from the input.
  if (widget == QLatin1String("selwin") || widget == QLatin1String("lineedit")) {
    if (!input.isEmpty()) {
      const QString first = input.first();
      if (widget == QLatin1String("lineedit") ||
          (first != kSelected && !isWildcardText(first) &&
           first.trimmed() != QLatin1String("$first"))) {
        g_initmenu.resolveToList(first, values, resolves);
      }
    }
    const QString path = descriptor->path();
    const bool namesOnly = !path.isEmpty() && path != QLatin1String("PTH_ANY");
    const QString dir = pathValue();
    const QString ext = extValue();
    // With directory "/data/" and extension ".CRD", "A" becomes "/data/A.CRD". A value that
    // already holds ".CRD" or ".crd" is not extended again, an extension with '*' is never
    // appended, and empty values get no directory.
    for (QString& v : values) {
      if (namesOnly) v = baseFileName(v, false);
      if (v.isEmpty()) {
        v = QString();
        continue;
      }
      v = dir + v;
      if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')) && !v.contains(ext) &&
          !v.contains(ext.toLower()))
        v += ext;
    }
    return;
  }

  if (!input.isEmpty()) g_initmenu.resolveToList(input.first(), values, resolves);
}

// A cycle or a chain that is too deep counts as active, so it cannot switch off the keywords that
// ask.
bool t_keyword::isActive() {
  t_busy busy(m_inActive);
  t_nesting nesting(*this);
  if (!busy.entered() || !nesting.ok()) return true;
  return evalCondition(descriptor->activeIf());
}

// A missing updateifsave counts as false, unlike a missing activeif.
bool t_keyword::updateIfSave() {
  const QString condition = descriptor->updateIfSave();
  return evalCondition(condition.isEmpty() ? QStringLiteral("false") : condition);
}

bool t_keyword::evalCondition(const QString& condition) {
  if (condition.isEmpty() || condition == QLatin1String("true")) return true;
  if (condition == QLatin1String("false")) return false;
  // A copy, which shares the parts: the operands may evaluate this
  // keyword's other condition, and that may take this one's place.
  const t_condition c = parsedCondition(condition);
  QVarLengthArray<QString, 8> operands;
  operands.reserve(c.keywords.size());
  // There is one operand per keyword of the condition: "*" when the keyword is not in the file,
  // "inactive" when it is off, and otherwise its trimmed first input.
  for (const QString& n : c.keywords) {
    t_keyword* k = findInOwner(n);
    if (!k) {
      operands.append(QStringLiteral("*"));
    } else if (!k->isActive()) {
      operands.append(QStringLiteral("inactive"));
    } else {
      operands.append(k->firstInput().trimmed());
    }
  }
  return evaluateCondition(operands.constData(), operands.size(), c.operators, c.values,
                           c.connectives);
}

// Two slots are filled in turn, so activeif and updateifsave each keep their parse; a third text
// replaces the slot written earlier.
const t_condition& t_keyword::parsedCondition(const QString& condition) {
  for (const std::unique_ptr<t_condition>& p : m_parsed) {
    if (p && p->text == condition) return *p;
  }
  std::unique_ptr<t_condition>& slot = m_parsed[m_nextParsed];
  m_nextParsed = (m_nextParsed + 1) % 2;
  if (!slot) slot = std::make_unique<t_condition>();
  parseCondition(condition, *slot);
  return *slot;
}

// An inactive keyword skips the program and returns 0. The listed keys are resolved first so the
// generated file carries their current values, and keys not found are left out.
int t_keyword::callMenuaux() {
  if (!isActive()) return 0;
  QList<t_keyword*> keys;
  for (const QString& n : descriptor->menuauxKeys()) {
    if (t_keyword* k = findInOwner(n)) {
      k->resolve();
      keys.append(k);
    }
  }
  return menuaux(descriptor->action(), keys);
}

void t_keyword::slotThisKeyMayChanged() { slotThisKeyMayChanged(true); }

// This probe takes the widget's content, computes and compares the result with lastValues,
// emitting keyChanged on a difference. It then puts the old values back, so probing never changes
// what is written; a thrown error restores them as well and passes on.
void t_keyword::slotThisKeyMayChanged(bool runMenuaux) {
  t_busy busy(m_inProbe);
  t_nesting nesting(*this);
  if (!busy.entered() || !nesting.ok()) return;

  const QStringList kept = values;
  if (field) field->saveValue();
  m_recomputed = false;
  try {
    update(false, runMenuaux);
    resolve();
  } catch (...) {
    values = kept;
    if (m_recomputed) updateState = DependencyChanged;
    throw;
  }
  if (values != lastValues) {
    lastValues = values;
    Q_EMIT keyChanged(this);
  }
  values = kept;
  // The old values are back: if they predate a dependency's change, the
  // next update must compute again instead of taking them as current.
  if (m_recomputed) updateState = DependencyChanged;
}

// The keyword is only marked here; the computation waits for its next update.
void t_keyword::slotOtherKeyChanged(t_keyword* keyword) {
  for (const QString& n : descriptor->updateIfChanged()) {
    if (findInOwner(n) == keyword) {
      updateState = DependencyChanged;
      break;
    }
  }
}
