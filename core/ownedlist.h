#ifndef MENU_CORE_OWNEDLIST_H
#define MENU_CORE_OWNEDLIST_H

// A QList of pointers that owns its items: they are deleted with the list.
// Not copyable; take the pointers out with takeAt() to keep one alive.

#include <QList>
#include <QtAlgorithms>

template <class T>
class t_ownedList : public QList<T*> {
 public:
  t_ownedList() = default;
  ~t_ownedList() { qDeleteAll(*this); }
  t_ownedList(const t_ownedList&) = delete;
  t_ownedList& operator=(const t_ownedList&) = delete;

  // Deletes every item and empties the list.
  void deleteAll() {
    QList<T*> items;
    items.swap(*this);
    qDeleteAll(items);
  }
};

#endif
