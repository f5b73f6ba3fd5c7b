import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { expect, it, vi } from "vitest";
import CompanionPreferences, { type CompanionChoice } from "./CompanionPreferences";

function Harness({ onChange }: { onChange(next: CompanionChoice): void }) {
  const [value, setValue] = useState<CompanionChoice>({ enabled: true, side: "left" });
  return (
    <CompanionPreferences
      value={value}
      onChange={(next) => {
        onChange(next);
        setValue(next);
      }}
    />
  );
}

it("the side choice shows only while the companion is on, and each change is handed on at once", () => {
  const onChange = vi.fn();
  render(<Harness onChange={onChange} />);
  fireEvent.click(screen.getByRole("radio", { name: "右" }));
  expect(onChange).toHaveBeenLastCalledWith({ enabled: true, side: "right" });
  fireEvent.click(
    screen.getByRole("checkbox", {
      name: "他の画面でもオフィスの様子を表示（オフにするとオフィスタブのみ）",
    }),
  );
  expect(onChange).toHaveBeenLastCalledWith({ enabled: false, side: "right" });
  expect(screen.queryByRole("group", { name: "オフィスの位置" })).toBeNull();
});
