#include "ostrel/tables/tablewriter.h"
#include <gtest/gtest.h>
TEST(TableWriter, Placeholder) {}
