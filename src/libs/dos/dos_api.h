// The door of the dos library, what other command libraries may use of it: file
// handles, virtual files, codecs, table serialisation, asynchronous operations
// and the argument readers. Another library includes this header, never the
// files behind it.
#pragma once

#include "libs/dos/codecs/dos_codec.h"
#include "libs/dos/dos_args.h"
#include "libs/dos/files/dos_file.h"
#include "libs/dos/files/dos_io.h"
#include "libs/dos/files/dos_vfile.h"
#include "libs/dos/serialize/dos_serialize.h"
