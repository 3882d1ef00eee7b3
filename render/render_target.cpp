// Render-target selection: the renderer is switched only when the wanted target changes. Shapes
// of any size through the renderer.
#include "render/render_target.h"

#include <algorithm>
#include <cmath>

#include "plugin/values.h"

void SelectRenderTarget(DisplayRecord* d, SDL_Texture* texture) {
  // Null asks for the display's default target: its back buffer, or the window without one.
  SDL_Texture* wanted = texture != nullptr ? texture : d->backBuffer;
  if (wanted == d->currentTarget) return;
  // The record follows the wish even when SDL refuses a texture that is no render target.
  SDL_SetRenderTarget(d->renderer, wanted);
  d->currentTarget = wanted;
}

namespace {

// No coordinate handed to SDL goes beyond this, whatever the renderer's scale.
constexpr int64_t kCoordinateLimit = int64_t{1} << 28;
// The most points SDL is asked to make for one cut line (8 MB of them).
constexpr double kMaxLinePoints = 1 << 20;
// How far outside the viewport, in output pixels, a moved edge is put.
constexpr double kUnseenMargin = 4.0;

// Drawing coordinates (they count from the viewport's corner) outside which nothing is seen,
// widened by kUnseenMargin output pixels.
struct Reach {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

int64_t Limit(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::clamp(value, static_cast<double>(-kCoordinateLimit),
                                         static_cast<double>(kCoordinateLimit)));
}

// The margin in drawing coordinates: kUnseenMargin output pixels at the renderer's scale.
double Margin(float scale) {
  if (!(scale > 0.0f) || !std::isfinite(scale)) return static_cast<double>(kCoordinateLimit);
  return std::ceil(kUnseenMargin / scale) + kUnseenMargin;
}

Reach VisibleReach(SDL_Renderer* renderer) {
  SDL_Rect viewport = {};
  SDL_RenderGetViewport(renderer, &viewport);
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  SDL_RenderGetScale(renderer, &scaleX, &scaleY);
  double marginX = Margin(scaleX);
  double marginY = Margin(scaleY);
  return {Limit(-marginX), Limit(-marginY), Limit(std::max(viewport.w, 0) + marginX),
          Limit(std::max(viewport.h, 0) + marginY)};
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
  return std::clamp(value, low, high);
}

bool Inside(const Reach& reach, int64_t x, int64_t y) {
  return x >= reach.left && x <= reach.right && y >= reach.top && y <= reach.bottom;
}

// Narrows the parameter range [*t0, *t1] of a segment to where p·t <= q holds.
bool ClipEdge(double p, double q, double* t0, double* t1) {
  if (p == 0.0) return q >= 0.0;
  double t = q / p;
  if (p < 0.0) {
    if (t > *t1) return false;
    *t0 = std::max(*t0, t);
  } else {
    if (t < *t0) return false;
    *t1 = std::min(*t1, t);
  }
  return true;
}

}  // namespace

void FillRectClipped(SDL_Renderer* renderer, const SDL_Rect* rect) {
  if (rect == nullptr) {
    SDL_RenderFillRect(renderer, nullptr);
    return;
  }
  Reach reach = VisibleReach(renderer);
  int64_t left = rect->x;
  int64_t top = rect->y;
  int64_t right = left + rect->w;
  int64_t bottom = top + rect->h;
  if (rect->w <= 0 || rect->h <= 0) {
    // Renderers differ on empty and inverted rectangles; they reach SDL as they are when they
    // are near enough to be drawn at all.
    if (Inside(reach, left, top) && Inside(reach, right, bottom))
      SDL_RenderFillRect(renderer, rect);
    return;
  }
  left = Clamp(left, reach.left, reach.right);
  right = Clamp(right, reach.left, reach.right);
  top = Clamp(top, reach.top, reach.bottom);
  bottom = Clamp(bottom, reach.top, reach.bottom);
  if (left >= right || top >= bottom) return;
  SDL_Rect cut = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
  SDL_RenderFillRect(renderer, &cut);
}

void DrawRectClipped(SDL_Renderer* renderer, const SDL_Rect* rect) {
  if (rect == nullptr) {
    SDL_RenderDrawRect(renderer, nullptr);
    return;
  }
  // The outline runs through its first and last pixel in each direction; an edge moved onto the
  // widened border stays unseen, and what is seen of the other edges does not change.
  Reach reach = VisibleReach(renderer);
  int64_t x0 = Clamp(rect->x, reach.left, reach.right);
  int64_t y0 = Clamp(rect->y, reach.top, reach.bottom);
  int64_t x1 = Clamp(int64_t{rect->x} + rect->w - 1, reach.left, reach.right);
  int64_t y1 = Clamp(int64_t{rect->y} + rect->h - 1, reach.top, reach.bottom);
  SDL_Rect moved = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0 + 1),
                    static_cast<int>(y1 - y0 + 1)};
  SDL_RenderDrawRect(renderer, &moved);
}

void DrawPointClipped(SDL_Renderer* renderer, int32_t x, int32_t y) {
  if (Inside(VisibleReach(renderer), x, y)) SDL_RenderDrawPoint(renderer, x, y);
}

void DrawLineClipped(SDL_Renderer* renderer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int64_t dx = int64_t{x2} - x1;
  int64_t dy = int64_t{y2} - y1;
  const Reach limits = {-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit};
  if (std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) <= kLongLine && Inside(limits, x1, y1) &&
      Inside(limits, x2, y2)) {
    SDL_RenderDrawLine(renderer, x1, y1, x2, y2);
    return;
  }
  // Cut to the widened viewport; the cut ends lie outside what is seen.
  Reach reach = VisibleReach(renderer);
  double fx = static_cast<double>(dx);
  double fy = static_cast<double>(dy);
  double t0 = 0.0;
  double t1 = 1.0;
  if (!ClipEdge(-fx, x1 - static_cast<double>(reach.left), &t0, &t1) ||
      !ClipEdge(fx, static_cast<double>(reach.right) - x1, &t0, &t1) ||
      !ClipEdge(-fy, y1 - static_cast<double>(reach.top), &t0, &t1) ||
      !ClipEdge(fy, static_cast<double>(reach.bottom) - y1, &t0, &t1))
    return;
  // At a tiny or broken scale even the cut line can be far too long for SDL's points.
  if (std::max(std::fabs(fx), std::fabs(fy)) * (t1 - t0) > static_cast<double>(kMaxLinePoints))
    return;
  SDL_RenderDrawLine(renderer, static_cast<int>(std::lround(x1 + t0 * fx)),
                     static_cast<int>(std::lround(y1 + t0 * fy)),
                     static_cast<int>(std::lround(x1 + t1 * fx)),
                     static_cast<int>(std::lround(y1 + t1 * fy)));
}

void CopyClipped(SDL_Renderer* renderer, SDL_Texture* texture, int32_t textureWidth,
                 int32_t textureHeight, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                 int32_t width, int32_t height) {
  Reach reach = VisibleReach(renderer);
  int64_t sx = srcX;
  int64_t sy = srcY;
  int64_t dx = dstX;
  int64_t dy = dstY;
  int64_t w = width;
  int64_t h = height;
  // Move the leading edges in until both rectangles start inside, then cut the trailing ones.
  int64_t shift = std::max<int64_t>({0, -sx, reach.left - dx});
  sx += shift;
  dx += shift;
  w -= shift;
  shift = std::max<int64_t>({0, -sy, reach.top - dy});
  sy += shift;
  dy += shift;
  h -= shift;
  w = std::min<int64_t>({w, textureWidth - sx, reach.right - dx});
  h = std::min<int64_t>({h, textureHeight - sy, reach.bottom - dy});
  if (w <= 0 || h <= 0) return;
  SDL_Rect from = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(w),
                   static_cast<int>(h)};
  SDL_Rect to = {static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(w),
                 static_cast<int>(h)};
  SDL_RenderCopy(renderer, texture, &from, &to);
}

bool CopyFits(SDL_Renderer* renderer, const SDL_Rect* dst, double degrees,
              const SDL_Point* centre) {
  if (!std::isfinite(degrees)) return false;
  Reach reach = VisibleReach(renderer);
  SDL_Rect whole = {0, 0, 0, 0};
  if (dst == nullptr) {
    SDL_Rect viewport = {};
    SDL_RenderGetViewport(renderer, &viewport);
    whole.w = viewport.w;
    whole.h = viewport.h;
    dst = &whole;
  }
  if (dst->w <= 0 || dst->h <= 0) return false;
  size_t bytes;
  if (!BufferBytes(dst->w, dst->h, kPixelBytes, &bytes)) return false;
  double w = dst->w;
  double h = dst->h;
  double x = dst->x;
  double y = dst->y;
  if (degrees == 0.0 && centre == nullptr)
    return x + w > reach.left && x < reach.right && y + h > reach.top && y < reach.bottom;
  // Turned: the bounding box must fit too, and the circle the turn keeps the corners in must
  // reach what can be seen.
  double radians = degrees / kDegreesPerRadian;
  double c = std::fabs(std::cos(radians));
  double s = std::fabs(std::sin(radians));
  double boxWidth = std::ceil(w * c + h * s);
  double boxHeight = std::ceil(w * s + h * c);
  if (boxWidth * boxHeight * kPixelBytes > static_cast<double>(kMaxBufferBytes)) return false;
  double cx = centre != nullptr ? centre->x : w / 2.0;
  double cy = centre != nullptr ? centre->y : h / 2.0;
  double reachX = std::max(std::fabs(cx), std::fabs(w - cx));
  double reachY = std::max(std::fabs(cy), std::fabs(h - cy));
  double radius = std::sqrt(reachX * reachX + reachY * reachY);
  double px = x + cx;
  double py = y + cy;
  return px + radius > reach.left && px - radius < reach.right && py + radius > reach.top &&
         py - radius < reach.bottom;
}
