#include "engine/vxm.h"
