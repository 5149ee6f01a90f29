#include "AlertWindow.h"
