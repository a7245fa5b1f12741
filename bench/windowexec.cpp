// The window forms as a program of their own, "bench_windowexec": the
// window module's entry called from a main of its own, linked with what
// the module is made of. It starts the same forms from the same arguments
// as the module does inside menu, so that its start is the least a window
// program that menu started by exec could cost (menu's start up to its
// hand-over and the exec come on top). Not installed, not a form users
// start: the window benchmarks measure it beside menu.

extern "C" int menuWindowMain(int argc, char** argv);

int main(int argc, char** argv) { return menuWindowMain(argc, argv); }
