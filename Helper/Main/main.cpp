// LumiVaneHelper: started from the user's login item or by LumiVane; it takes
// no arguments. See LumiVaneHelper.h.
#include "LumiVaneHelper.h"

int main()
{
    return HelperMain();
}
