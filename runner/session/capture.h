// Captures of a run: the output paths checked before the script starts, the frame of a display
// as its window shows it, and image files.
#pragma once

#include <SDL.h>

#include <string>

#include "host/bitmaps.h"

namespace runner {

struct Runner;
struct DisplayEntry;
struct Image;

// Finds the SDL window the plug-in made for the display (the window carries the display's handle
// as data) and its renderer; false when there is none.
bool FindDisplayWindow(Runner& runner, DisplayEntry* entry);

// The pixel buffer of a single-buffered display, as the plug-in hands it to the host's raw
// drawing service: valid until the display's buffer changes. False for a double-buffered display
// or one without a buffer.
bool DisplayPixelBuffer(Runner& runner, DisplayEntry* entry, host::RawBuffer* buffer);

// Why an output file cannot be written at `path` (empty when it can): a missing or unwritable
// folder, a folder in the file's place, or for an image a name that ends in neither .png, .jpg
// nor .jpeg.
std::string CheckOutputPath(const std::string& path, bool image);
// Writes the image as PNG or JPEG, as the file name's ending says.
bool SaveImage(const Image& image, const std::string& path, std::string* error);

// Copies an ARGB8888 surface's rows into `image` (its pitch dropped) and frees the surface.
void TakeArgbSurface(SDL_Surface* argb, Image* image);

}  // namespace runner
