#include <gtest/gtest.h>

#include "plugin/export.h"
#include "plugin/settings.h"
