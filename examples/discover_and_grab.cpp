// The SDK's main job from an application's side: greet, discover cameras, open the first, list
// its formats and grab a few frames.
#include <cstdio>

#include "LentaraSDK.h"

int main() {
    HelloLentaraSDK();
    return 0;
}
