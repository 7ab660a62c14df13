#pragma once
// Sizes of the poll form and the poll card.
namespace kivora {

struct KPollEditorMetrics {
  int spacing = 8;
  int rowSpacing = 6;
  int emojiWidth = 68;
};
inline constexpr KPollEditorMetrics kPollEditorMetrics{};

struct KPollCardMetrics {
  int maxWidth = 460;
  int padding = 14;
  int gap = 8;
  int choiceSpacing = 6;
  int wrapSpacing = 8;
  int clockMs = 15000;
};
inline constexpr KPollCardMetrics kPollCardMetrics{};

}  // namespace kivora
