#ifndef MENU_CORE_FILEACCESS_TVXLAYER_H
#define MENU_CORE_FILEACCESS_TVXLAYER_H

// Plugs the client of the remote file server into the core's hooks
// (core/fileaccess/remotelayer.h). A program's main calls it before any
// file is opened; without it the core sends no request and every reply is
// one that did not come.
void installRemoteAccess();

#endif
