#pragma once
// The registered-games page's pure rules: how many card columns a width
// holds and how tall a card is, which entries a game's menu offers, the
// source a tile names, the stored view choice, how large a cover's picture
// is decoded, and the generated cover of a game without art (its colour
// hash, its initials and its colours).
#include <QColor>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace kivora {

struct InstalledGame;

// floor((width + 12) / 172), limited to 2 to 5; in the phone layout to 2 to 3.
int registeredGameColumns(double width, bool phone = false);

// The cover (3:4 over the column width), two lines of the small title
// style, the gap and one line of the small body style.
double registeredGameCardHeight(double columnWidth, double titleLine, double bodyLine);

// A text style's line height: its size after text scaling times its
// line-height factor (1.4 when it sets none).
double gameTextLineHeight(double scaledSize, std::optional<double> factor = std::nullopt);

enum class GameMenuEntry { playActivity, remove };

// "playActivity" for an account that is not a teen one while the activity
// may be shown; "remove" for a game added by hand. Empty: no menu.
std::vector<GameMenuEntry> gameMenuEntries(bool manual, bool teen, bool activityEnabled);

// A game added by hand, as registeredGames lists it.
bool manualGame(const InstalledGame& game);

// The translated "manualGame" for a game added by hand, else the game's
// source as it stands ("Steam").
QString gameSourceLabel(const InstalledGame& game, const QString& manualText);

// The preference "registered-games-view": "list" shows the list; anything
// else, nothing included, shows cards.
bool registeredGamesShowList(const std::optional<QString>& stored);

// The pixels a cover's picture is decoded at: the displayed length times
// the device pixel ratio, rounded up and limited to 1 to 2048.
int gameCoverDecodePixels(double logical, double devicePixelRatio);

// Over the trimmed, lower-cased name's code points (a surrogate pair is one):
// h = (h × 31 + c) AND 0x7FFFFFFF from 0.
quint32 gamePlaceholderHash(const QString& name);

// "?" for a blank name; one word: its first two user-perceived characters;
// more words: the first of each of the first two; upper-cased.
QString gamePlaceholderInitials(const QString& name);

// The placeholder's colours from its hash: the accent of the initials, where
// the gradient to the bottom-right corner starts (the top-right corner when
// the hash is divisible by 3, else the top-left) and its two ends.
struct GamePlaceholderLook {
  QColor accent;
  bool fromTopRight = false;
  QColor start;
  QColor end;
};
GamePlaceholderLook gamePlaceholderLook(quint32 hash);

}  // namespace kivora
