// ConSigs: a console interrupt (Ctrl+C, Ctrl+Break, closing the console,
// shutdown) ends the run in order, with one message line.
#ifndef ZTMSCN_CONSIGS_H
#define ZTMSCN_CONSIGS_H

#include <cstdint>

namespace ConSigs {

// The handler given to the system; each event runs it on a thread of its
// own (Windows: the system's; POSIX: one the backend starts), or on the
// thread that ends the process when the final exit takes a pending event.
// It never returns for an event it handles.
std::uint32_t Handler(std::uint32_t ct);

// Installs the handler; a failure stops the program.
void InitModule();

}  // namespace ConSigs

#endif
