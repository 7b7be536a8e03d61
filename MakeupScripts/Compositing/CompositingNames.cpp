// The compositing's shared texts are header constants; this unit keeps the
// library non-empty and checks the header compiles on its own.
#include "MakeupScripts/Compositing/CompositingNames.h"
