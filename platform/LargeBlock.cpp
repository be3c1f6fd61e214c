#include "platform/LargeBlock.h"
