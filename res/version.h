// The one place that holds the program's version; the version resource and the code read it from here.
#pragma once

#define SIGILBOX_VERSION_MAJOR 1
#define SIGILBOX_VERSION_MINOR 1
#define SIGILBOX_VERSION_RELEASE 0
#define SIGILBOX_VERSION_BUILD 21

#define SIGILBOX_VERSION_COMMAS 1, 1, 0, 21
#define SIGILBOX_VERSION_TEXT "1.1.0.21"
