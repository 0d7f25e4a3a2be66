// The services one room of the program offers another, connected once at start-up: only the
// program itself sees every room, so the rooms never include each other.
#pragma once

namespace vx {

// The document forms' report run and user-defined grid columns; the configuration window's template
// editor (the e-mail composer, embedded); the PDF and XML signatures of reports, documents and scripts.
void InstallProgramServices();

}  // namespace vx
