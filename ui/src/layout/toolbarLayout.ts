// How the toolbar fits its width: the model's name stays readable however
// little room a side panel leaves, and what matters less gives way first.

export interface ToolbarLayout {
  /** The overlay and clear-chat buttons sit in a "More actions" menu. */
  menu: boolean;
  /** The model selector takes a row of its own above the other buttons. */
  stacked: boolean;
  /**
   * Narrower still: the selector has its row to itself and shows the models'
   * short names, and attaching a screenshot joins the menu.
   */
  tiny: boolean;
}

// Widths of the toolbar itself, padding included, found by laying it out: below
// MENU_BELOW the full row leaves the selector too little for a model's name, below
// STACK_BELOW even the shortened row does, and below TINY_BELOW the selector's row
// has no room for the menu button beside a name.
export const MENU_BELOW = 560;
export const STACK_BELOW = 380;
export const TINY_BELOW = 250;

export function toolbarLayout(width: number): ToolbarLayout {
  // Before it has been measured the toolbar is laid out for a wide window.
  if (!(width > 0)) return { menu: false, stacked: false, tiny: false };
  return { menu: width < MENU_BELOW, stacked: width < STACK_BELOW, tiny: width < TINY_BELOW };
}
