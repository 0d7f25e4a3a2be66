// The signed document written so that a failure never leaves a partial file behind.
#pragma once

#include "signing/foundation/core/bytes.h"
#include <functional>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/streams.h"

namespace vr {

// Writes bytes to a new file beside fileName (beside the target of a link), flushes it to disk and
// renames it over fileName; an existing fileName that cannot be opened for writing is refused; on any
// failure the temporary file is removed and fileName is left as it was. EFCreateError
// "Cannot create file "%s". %s" when the file cannot be made.
void ReplaceFileAtomically(const String& fileName, const ByteArray& bytes);
// The same with the content written by write into the temporary file as it is produced.
void ReplaceFileAtomically(const String& fileName, const std::function<void(TStream&)>& write);

}  // namespace vr
