"""The peer benchmark's sprite scene for pygame, in two variants:

  python3 pygame_scene.py surfaces N WARM FRAMES on|off|none SHOT.png
      plain surfaces: each sprite turned and scaled by pygame.transform.rotozoom, faded with the
      surface's alpha and blitted onto the display surface;
  python3 pygame_scene.py renderer N WARM FRAMES on|off|none SHOT.png
      the SDL renderer (pygame._sdl2.video): one texture drawn with an angle, an origin and the
      texture's alpha.

Prints "first-frame" after the first frame is shown, "warm" after WARM frames, "done" after
WARM + FRAMES more, then the checksum of the sprites' final state and the render driver.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import motion  # noqa: E402


def sprite_surface():
    surface = pygame.Surface((motion.SPRITE, motion.SPRITE), pygame.SRCALPHA)
    for y in range(motion.SPRITE):
        for x in range(motion.SPRITE):
            surface.set_at((x, y), motion.sprite_pixel(x, y))
    return surface


class SurfaceScene:
    """The display surface, and the sprite turned and scaled anew for every draw."""

    def __init__(self):
        self.screen = pygame.display.set_mode((motion.WIDTH, motion.HEIGHT), pygame.DOUBLEBUF,
                                              vsync=0)
        pygame.display.set_caption("pygame sprites (surfaces)")
        self.sprite = sprite_surface().convert_alpha()
        self.rotozoom = pygame.transform.rotozoom
        self.blit = self.screen.blit

    def clear(self):
        self.screen.fill(motion.BACKGROUND)

    def draw_sprite(self, x, y, angle, scale, opacity):
        """The sprite centred on (x, y), turned by angle degrees clockwise, scaled and faded."""
        image = self.rotozoom(self.sprite, -angle, scale)
        image.set_alpha(opacity)
        w, h = image.get_size()
        self.blit(image, (int(x) - w // 2, int(y) - h // 2))

    def save(self, path):
        pygame.image.save(self.screen, path)

    def show(self):
        pygame.display.flip()

    def driver(self):
        return "surfaces on " + pygame.display.get_driver()


class RendererScene:
    """A window with an SDL renderer, and the sprite as one texture."""

    def __init__(self):
        from pygame._sdl2 import video

        self.window = video.Window("pygame sprites (renderer)", size=(motion.WIDTH, motion.HEIGHT))
        self.renderer = video.Renderer(self.window, vsync=False)
        self.texture = video.Texture.from_surface(self.renderer, sprite_surface())
        self.draw = self.texture.draw

    def clear(self):
        self.renderer.draw_color = motion.BACKGROUND + (255,)
        self.renderer.clear()

    def draw_sprite(self, x, y, angle, scale, opacity):
        """The sprite centred on (x, y), turned by angle degrees clockwise, scaled and faded."""
        size = int(motion.SPRITE * scale)
        half = size // 2
        self.texture.alpha = opacity
        self.draw(dstrect=(int(x) - half, int(y) - half, size, size), angle=angle,
                  origin=(half, half))

    def save(self, path):
        # Read back before the frame is presented: afterwards the back buffer is undefined.
        pygame.image.save(self.renderer.to_surface(), path)

    def show(self):
        self.renderer.present()

    def driver(self):
        return "renderer on " + pygame.display.get_driver()


def main(argv):
    variant = argv[0]
    opt = motion.parse_args(argv[1:])
    pygame.display.init()
    scene = SurfaceScene() if variant == "surfaces" else RendererScene()

    sprites = motion.Sprites(opt["n"])
    step, draw_sprite = sprites.step, scene.draw_sprite
    xs, ys, angles, scales, opacities = sprites.x, sprites.y, sprites.a, sprites.s, sprites.o
    sub, dx, drawn = motion.SUB, opt["dx"], opt["place"] != "none"
    last = opt["warm"] + opt["frames"]
    for frame in range(1, last + 1):
        pygame.event.pump()
        scene.clear()
        for i in range(opt["n"]):
            step(i)
            if drawn:
                draw_sprite(xs[i] / sub + dx, ys[i] / sub, angles[i] / 16, scales[i] / sub,
                            opacities[i])
        if frame == last and opt["screenshot"]:
            scene.save(opt["screenshot"])
        scene.show()
        if frame == 1:
            motion.mark("first-frame")
        if frame == opt["warm"]:
            motion.mark("warm")
    motion.mark("done")
    motion.say("checksum " + sprites.checksum())
    motion.say("renderer " + scene.driver())


if __name__ == "__main__":
    main(sys.argv[1:])
