import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { useEnterSubmit } from "./useEnterSubmit";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Field(props: { onSubmit: () => unknown; canSubmit?: boolean; isOpen?: boolean; isSubmitting?: boolean }) {
  const onKeyDown = useEnterSubmit({ canSubmit: true, isOpen: true, isSubmitting: false, ...props });
  return <input aria-label="Name" onKeyDown={onKeyDown} />;
}

const enter = () => fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });

test("two quick Enters submit once, and Enter works again once the submission is over", async () => {
  let finish!: () => void;
  const onSubmit = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
  render(<Field onSubmit={onSubmit} />);

  expect(enter()).toBe(false); // default action cancelled
  enter();
  expect(onSubmit).toHaveBeenCalledTimes(1);

  await act(async () => finish());
  enter();
  expect(onSubmit).toHaveBeenCalledTimes(1);
  await act(async () => vi.advanceTimersByTime(10));
  enter();
  expect(onSubmit).toHaveBeenCalledTimes(2);
});

test("closing the dialog clears a pending Enter at once", async () => {
  const onSubmit = vi.fn(() => new Promise<void>(() => {}));
  const view = render(<Field onSubmit={onSubmit} />);
  enter();
  view.rerender(<Field onSubmit={onSubmit} isOpen={false} />);
  view.rerender(<Field onSubmit={onSubmit} />);
  enter();
  expect(onSubmit).toHaveBeenCalledTimes(2);
});

test.each([
  ["submitting is not allowed", { canSubmit: false }],
  ["the dialog is closed", { isOpen: false }],
  ["a submission is running", { isSubmitting: true }],
])("Enter passes through while %s", (_, state) => {
  const onSubmit = vi.fn();
  render(<Field onSubmit={onSubmit} {...state} />);
  expect(enter()).toBe(true);
  expect(onSubmit).not.toHaveBeenCalled();
});

test("other keys pass through", () => {
  const onSubmit = vi.fn();
  render(<Field onSubmit={onSubmit} />);
  expect(fireEvent.keyDown(screen.getByLabelText("Name"), { key: "a" })).toBe(true);
  expect(onSubmit).not.toHaveBeenCalled();
});
