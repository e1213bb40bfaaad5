import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "./dialog";

afterEach(cleanup);

function showDialog() {
  const onOpenChange = vi.fn();
  render(
    <Dialog open onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogTitle>Add Workspace</DialogTitle>
        <DialogDescription>Add a new workspace to manage your agents.</DialogDescription>
        <input aria-label="Name" />
      </DialogContent>
    </Dialog>,
  );
  return onOpenChange;
}

test.each([
  ["Escape", () => fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Escape" })],
  ["the close cross", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
])("%s closes it", (_, close) => {
  const onOpenChange = showDialog();
  close();
  expect(onOpenChange).toHaveBeenCalledWith(false);
});
