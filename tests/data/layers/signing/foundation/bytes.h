#pragma once
#include "signing/crypto/cipher.h"
