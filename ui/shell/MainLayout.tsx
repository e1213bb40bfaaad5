import { useState } from "react";
import { Group, Panel, Separator, usePanelRef } from "react-resizable-panels";
import { cn } from "../components/cn";
import { AgentMainArea } from "./AgentMainArea";
import { TaskPane } from "./TaskPane";
import { usePlatform } from "./usePlatform";
import { WorkspaceSidebar } from "./WorkspaceSidebar";

// Default sizes in percent of the window's width. They add up to 96, so the
// first layout scales them to fill it (25 : 33⅓ : 41⅔). Nothing is stored.
const SIDEBAR_DEFAULT = 24;
const TASKS_DEFAULT = 32;
const MAIN_DEFAULT = 40;
const DEFAULT_TOTAL = SIDEBAR_DEFAULT + TASKS_DEFAULT + MAIN_DEFAULT;
const percent = (size: number) => `${(size * 100) / DEFAULT_TOTAL}%`;

export function MainLayout() {
  const { isMacOS } = usePlatform();
  const sidebar = usePanelRef();
  const [collapsed, setCollapsed] = useState(false);

  const toggle = () => {
    if (sidebar.current?.isCollapsed()) sidebar.current.expand();
    else sidebar.current?.collapse();
  };

  return (
    <Group orientation="horizontal" className="h-full w-full overflow-hidden">
      <Panel
        id="sidebar"
        panelRef={sidebar}
        collapsible
        defaultSize={percent(SIDEBAR_DEFAULT)}
        minSize="18%"
        maxSize="25%"
        collapsedSize={isMacOS ? "9%" : "4%"}
        onResize={() => setCollapsed(sidebar.current?.isCollapsed() ?? false)}
      >
        <WorkspaceSidebar collapsed={collapsed} onToggle={toggle} macOSForm={isMacOS} />
      </Panel>
      <Separator className={cn("w-px", isMacOS ? "bg-transparent" : "bg-border")} />
      <Panel id="tasks" defaultSize={percent(TASKS_DEFAULT)} minSize="18%" maxSize="48%">
        <TaskPane roundedLeft={isMacOS} />
      </Panel>
      <Separator className="w-px bg-border" />
      <Panel id="main" defaultSize={percent(MAIN_DEFAULT)} minSize="20%">
        <AgentMainArea />
      </Panel>
    </Group>
  );
}
