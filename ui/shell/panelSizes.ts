// The panels' sizes at start, in percent of the window's width. They add up
// to 96, so the first layout scales them to fill it (25 : 33⅓ : 41⅔). Nothing
// is stored: every start lays the panels out this way.
export const PANEL_SIZES = { sidebar: 24, tasks: 32, main: 40 } as const;

const total = PANEL_SIZES.sidebar + PANEL_SIZES.tasks + PANEL_SIZES.main;

/** A start size as a share of the window, in CSS percent. */
export const shareOfWindow = (size: number) => `${(size * 100) / total}%`;
