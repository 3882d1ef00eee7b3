-- Star catcher (examples/game.lua): a round played in a window with the arrow keys and recorded
-- with --record, replayed. The frames are checked while the ship moves and at the end, with the
-- music and effects as the mixer made them and the game's closing line. The turned mines and
-- stars may differ by a level or two at their edges on another processor's GL rasteriser, hence
-- the tolerance; anything the game does wrong moves whole shapes.
return {
  script = "../game.lua",
  replay = "../ci/game-session.txt",
  frames = {[100] = {"steering", tolerance = 4}, [250] = {"mid-round", tolerance = 4},
            [399] = {"end", tolerance = 4}},
  sound = {"round", tolerance = 2},  -- a unit or two for another processor's maths library
  output = "game: done, score 1, 3 lives left",
}
