#include "data/FFT.h"
