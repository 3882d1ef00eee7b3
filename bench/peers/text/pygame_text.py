"""The peer benchmark's text scene for pygame: 200 labels "label N: COUNTER" in 16-pixel DejaVu
Sans on a 1280x720 window, the counter changing every frame or staying 0.

  python3 pygame_text.py surfaces|renderer changing|unchanging WARM FRAMES

surfaces: font.render of each label and a blit onto the display surface; renderer: the SDL
renderer (pygame._sdl2.video), each label's surface made a texture and drawn. A label that does
not change is rendered once and kept (a surface or a texture), as a pygame program would keep it.
Prints "first-frame", "warm" and "done" as the other programs do, then the driver.
"""

import os
import sys

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

WIDTH, HEIGHT, LABELS, COLUMNS, ROW = 1280, 720, 200, 5, 18
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BACKGROUND = (16, 24, 32)
WHITE = (255, 255, 255)


def mark(word):
    sys.stdout.write(word + "\n")
    sys.stdout.flush()


def main(argv):
    variant, changing = argv[0], argv[1] == "changing"
    warm, frames = int(argv[2]), int(argv[3])
    pygame.display.init()
    pygame.font.init()
    font = pygame.font.Font(FONT, 16)
    places = [(((i - 1) % COLUMNS) * (WIDTH // COLUMNS) + 8, ((i - 1) // COLUMNS) * ROW)
              for i in range(1, LABELS + 1)]
    prefixes = ["label %d: " % i for i in range(1, LABELS + 1)]
    render = font.render
    if variant == "surfaces":
        screen = pygame.display.set_mode((WIDTH, HEIGHT), pygame.DOUBLEBUF, vsync=0)
        blit = screen.blit
        kept = [render(p + "0", True, WHITE) for p in prefixes]

        def clear():
            screen.fill(BACKGROUND)

        def draw(i, text):
            blit(render(text, True, WHITE) if changing else kept[i], places[i])

        show = pygame.display.flip
        driver = "surfaces on " + pygame.display.get_driver()
    else:
        from pygame._sdl2 import video

        window = video.Window("pygame text (renderer)", size=(WIDTH, HEIGHT))
        renderer = video.Renderer(window, vsync=False)
        from_surface = video.Texture.from_surface
        kept = [from_surface(renderer, render(p + "0", True, WHITE)) for p in prefixes]

        def clear():
            renderer.draw_color = BACKGROUND + (255,)
            renderer.clear()

        def draw(i, text):
            texture = from_surface(renderer, render(text, True, WHITE)) if changing else kept[i]
            x, y = places[i]
            texture.draw(dstrect=(x, y, texture.width, texture.height))

        show = renderer.present
        driver = "renderer on " + pygame.display.get_driver()

    last = warm + frames
    for frame in range(1, last + 1):
        pygame.event.pump()
        counter = frame if changing else 0
        clear()
        for i in range(LABELS):
            draw(i, prefixes[i] + str(counter))
        show()
        if frame == 1:
            mark("first-frame")
        if frame == warm:
            mark("warm")
    mark("done")
    mark("renderer " + driver)


if __name__ == "__main__":
    main(sys.argv[1:])
