#include "app/core/secret_store.h"

namespace vx {

// Until secrets are stored protected, every stored value is the plain one.
QString vxRevealSecret(const QString& stored) { return stored; }

}  // namespace vx
