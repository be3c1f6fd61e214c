#include "platform/PascalText.h"
