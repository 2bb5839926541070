#include "run/driver.h"

int simain(const std::string&)
{
    return 0;
}
