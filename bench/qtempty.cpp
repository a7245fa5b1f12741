// The comparison for the start of the program: a Qt program that only
// creates its application object and ends.

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return 0;
}
