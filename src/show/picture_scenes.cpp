#include "show/scenes.h"

namespace retrace {

void flashPicture(Intro&) {}

void cyclePicture(Intro&) {}

void closingPulse(Intro& in)
{
    // Stand-in: waits for a key, then fades to black and closes the data file.
    while (!in.keyboard->keyWaiting())
        waitFrame(in.display);
    in.keyboard->readKey();
    fadeOutFull(in.display);
    closeDataFile(in.show.dataFile);
}

} // namespace retrace
