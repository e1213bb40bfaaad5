import { useState } from "react";
import { Group, Panel, Separator, usePanelRef } from "react-resizable-panels";
import { cn } from "../components/cn";
import { AgentMainArea } from "./AgentMainArea";
import { PANEL_SIZES, shareOfWindow } from "./panelSizes";
import { TaskPane } from "./TaskPane";
import { usePlatform } from "../base/usePlatform";
import { WorkspaceSidebar } from "./WorkspaceSidebar";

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
        defaultSize={shareOfWindow(PANEL_SIZES.sidebar)}
        minSize="18%"
        maxSize="25%"
        collapsedSize={isMacOS ? "9%" : "4%"}
        onResize={() => setCollapsed(sidebar.current?.isCollapsed() ?? false)}
      >
        <WorkspaceSidebar collapsed={collapsed} onToggle={toggle} macOSForm={isMacOS} />
      </Panel>
      <Separator className={cn("w-px", isMacOS ? "bg-transparent" : "bg-border")} />
      <Panel id="tasks" defaultSize={shareOfWindow(PANEL_SIZES.tasks)} minSize="18%" maxSize="48%">
        <TaskPane roundedLeft={isMacOS} />
      </Panel>
      <Separator className="w-px bg-border" />
      <Panel id="main" defaultSize={shareOfWindow(PANEL_SIZES.main)} minSize="20%">
        <AgentMainArea />
      </Panel>
    </Group>
  );
}
