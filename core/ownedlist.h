#ifndef MENU_CORE_OWNEDLIST_H
#define MENU_CORE_OWNEDLIST_H

// A list that owns its items: they come in as std::unique_ptr and are
// deleted with the list or by deleteAll(). Its readers see a const QList of
// the pointers, so nothing but the list can drop or replace an item; it is
// not copyable and has no way to give an item away.

#include <QList>
#include <QtAlgorithms>
#include <memory>

template <class T>
class t_ownedList {
 public:
  using const_iterator = typename QList<T*>::const_iterator;

  t_ownedList() = default;
  ~t_ownedList() { qDeleteAll(m_items); }
  t_ownedList(const t_ownedList&) = delete;
  t_ownedList& operator=(const t_ownedList&) = delete;

  // Takes the item over and gives it back for the caller to go on with.
  T* append(std::unique_ptr<T> item) {
    m_items.append(item.get());
    return item.release();
  }
  // Deletes every item and empties the list.
  void deleteAll() {
    QList<T*> items;
    items.swap(m_items);
    qDeleteAll(items);
  }

  qsizetype size() const { return m_items.size(); }
  bool isEmpty() const { return m_items.isEmpty(); }
  T* at(qsizetype i) const { return m_items.at(i); }
  T* first() const { return m_items.first(); }
  qsizetype indexOf(const T* item) const { return m_items.indexOf(const_cast<T*>(item)); }
  const_iterator begin() const { return m_items.cbegin(); }
  const_iterator end() const { return m_items.cend(); }
  // The items to read; they stay the list's.
  operator const QList<T*>&() const { return m_items; }

 private:
  QList<T*> m_items;
};

#endif
