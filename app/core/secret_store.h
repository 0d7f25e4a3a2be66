// Protection of the passwords the configuration keeps (mail account, signing certificate).
#pragma once

#include <QString>

namespace vx {

// The clear value of a stored secret; a value stored in plain form comes back as it is.
QString vxRevealSecret(const QString& stored);

}  // namespace vx
