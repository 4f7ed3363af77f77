// A front end's source that includes one of the engine's own headers. Built only by the
// house_inside tests (tests/CMakeLists.txt), which pass when its compiler refuses it.
#include "extract/read_ahead.h"
